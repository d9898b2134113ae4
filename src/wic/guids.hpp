#pragma once

#include <windows.h>

// The codec's identities, fixed for good: programs and the registry know it by these.
// The decoder's class, which WIC creates for files of the container format below.
inline constexpr CLSID clsid_elg_decoder = {
    0xb1c8770d, 0x8cbc, 0x45ad, {0xa7, 0x90, 0x54, 0xf6, 0x91, 0x05, 0x6e, 0x04}};
// GUID_ContainerFormatElg: what IWICBitmapDecoder::GetContainerFormat names.
inline constexpr GUID guid_container_format_elg = {
    0xcfe9f91b, 0xda58, 0x45eb, {0xab, 0x67, 0x1b, 0x85, 0x62, 0x4a, 0xda, 0x19}};
// The vendor of the codec, in its component information.
inline constexpr GUID guid_vendor_elg = {
    0x12fc139f, 0x84a9, 0x4cf7, {0x90, 0x73, 0xa4, 0x94, 0xee, 0x7d, 0xba, 0xde}};
// The thumbnail handler's class, which Explorer creates for .elg files.
inline constexpr CLSID clsid_elg_thumbnail_provider = {
    0xff9cd684, 0xe6bf, 0x4fe3, {0xac, 0x21, 0x65, 0xe4, 0x78, 0x61, 0xc7, 0xa4}};

// The text forms, for the registry.
inline constexpr const wchar_t* clsid_elg_decoder_text = L"{b1c8770d-8cbc-45ad-a790-54f691056e04}";
inline constexpr const wchar_t* guid_container_format_elg_text =
    L"{cfe9f91b-da58-45eb-ab67-1b85624ada19}";
inline constexpr const wchar_t* guid_vendor_elg_text = L"{12fc139f-84a9-4cf7-9073-a494ee7dbade}";
inline constexpr const wchar_t* clsid_elg_thumbnail_provider_text =
    L"{ff9cd684-e6bf-4fe3-ac21-65e47861c7a4}";
