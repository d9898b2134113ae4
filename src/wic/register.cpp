// regsvr32's entry points: the codec's keys in HKEY_LOCAL_MACHINE\Software\Classes (for every
// user of the machine), as WIC finds decoders and Explorer finds thumbnail handlers, and their
// removal, which leaves no key or value behind that registering made.
#include <windows.h>

#include <string>
#include <vector>

#include "wic/guids.hpp"
#include "wic/module.hpp"

namespace {

const std::wstring classes = L"Software\\Classes\\";
// CATID_WICBitmapDecoders: the category under which WIC lists its decoders.
const std::wstring decoders_category = L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\";
// IThumbnailProvider's interface id: the shell extension key Explorer reads for thumbnails.
const std::wstring thumbnail_shellex = L".elg\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const std::wstring approved =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const std::wstring decoder_key = std::wstring(L"CLSID\\") + clsid_elg_decoder_text;
const std::wstring thumbnail_key = std::wstring(L"CLSID\\") + clsid_elg_thumbnail_provider_text;
const std::wstring prog_id = L"elgfile";
// Explorer's kinds of file (for its Pictures views and searches), and the extensions that
// Windows Photo Viewer offers to open, under its own class for images that WIC decodes.
const std::wstring kind_map = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const std::wstring photo_viewer =
    L"Software\\Microsoft\\Windows Photo Viewer\\Capabilities\\FileAssociations";
const std::wstring photo_viewer_class = L"PhotoViewer.FileAssoc.Tiff";
// Opening an ELG file: in Windows Photo Viewer, which shows what WIC decodes.
const std::wstring open_command =
    L"%SystemRoot%\\System32\\rundll32.exe \"%ProgramFiles%\\Windows Photo "
    L"Viewer\\PhotoViewer.dll\", ImageView_Fullscreen %1";

HRESULT set_value(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) {
    HKEY k = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr);
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    return HRESULT_FROM_WIN32(error);
}
HRESULT set_text(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    return set_value(key, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}
HRESULT set_number(const std::wstring& key, const wchar_t* name, DWORD number) {
    return set_value(key, name, REG_DWORD, &number, sizeof number);
}

std::wstring module_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(elg_wic_module, path.data(), DWORD(path.size()));
        if (n == 0) return L"";
        if (n < path.size()) return std::wstring(path.data(), n);
        path.resize(path.size() * 2);
    }
}

struct Text {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
};
struct Number {
    std::wstring key;
    const wchar_t* name;
    DWORD value;
};

// The keys of the decoder, as WIC's documentation for codec makers lists them, and those of
// the .elg files and their thumbnail handler.
HRESULT register_all(const std::wstring& dll) {
    const std::wstring d = classes + decoder_key;
    const std::wstring t = classes + thumbnail_key;
    const std::wstring instance = classes + decoders_category + clsid_elg_decoder_text;
    const std::wstring pattern = d + L"\\Patterns\\0";
    const Text texts[] = {
        {d, nullptr, L"ELG Decoder"},
        {d, L"FriendlyName", L"ELG Decoder"},
        {d, L"Author", L"the rastify authors"},
        {d, L"Description", L"ELG images (libelg)"},
        {d, L"Version", L"" ELG_WIC_VERSION},
        {d, L"ContainerFormat", guid_container_format_elg_text},
        {d, L"VendorGUID", guid_vendor_elg_text},
        {d, L"FileExtensions", L".elg"},
        {d, L"MimeTypes", L"image/x-elg"},
        {d + L"\\InprocServer32", nullptr, dll},
        {d + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {d + L"\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc90f}", nullptr, L""},  // 32bppBGRA
        {d + L"\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc90e}", nullptr, L""},  // 32bppBGR
        {instance, L"CLSID", clsid_elg_decoder_text},
        {instance, L"FriendlyName", L"ELG Decoder"},
        {t, nullptr, L"ELG Thumbnail Handler"},
        {t + L"\\InprocServer32", nullptr, dll},
        {t + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classes + L".elg", nullptr, prog_id},
        {classes + L".elg", L"Content Type", L"image/x-elg"},
        {classes + L".elg", L"PerceivedType", L"image"},
        {classes + thumbnail_shellex, nullptr, clsid_elg_thumbnail_provider_text},
        {classes + prog_id, nullptr, L"ELG image"},
        {approved, clsid_elg_thumbnail_provider_text, L"ELG Thumbnail Handler"},
        {kind_map, L".elg", L"picture"},
        {photo_viewer, L".elg", photo_viewer_class},
    };
    const Number numbers[] = {
        {d, L"SupportAnimation", 0},  {d, L"SupportChromakey", 0}, {d, L"SupportLossless", 1},
        {d, L"SupportMultiframe", 0}, {pattern, L"Position", 0},   {pattern, L"Length", 3},
    };
    for (const Text& v : texts)
        if (HRESULT hr = set_text(v.key, v.name, v.value); FAILED(hr)) return hr;
    for (const Number& v : numbers)
        if (HRESULT hr = set_number(v.key, v.name, v.value); FAILED(hr)) return hr;
    const std::wstring command = classes + prog_id + L"\\shell\\open\\command";
    if (HRESULT hr = set_value(command, nullptr, REG_EXPAND_SZ, open_command.c_str(),
                               DWORD((open_command.size() + 1) * sizeof(wchar_t)));
        FAILED(hr))
        return hr;
    const BYTE elg[3] = {'E', 'L', 'G'}, mask[3] = {0xFF, 0xFF, 0xFF};
    if (HRESULT hr = set_value(pattern, L"Pattern", REG_BINARY, elg, sizeof elg); FAILED(hr))
        return hr;
    return set_value(pattern, L"Mask", REG_BINARY, mask, sizeof mask);
}

bool key_is_empty(const std::wstring& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) !=
        ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    const LONG error = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                        &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return error == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Removes the value `name` of `key` when it is `ours` (another program's is left), then `key`
// and the keys above it up to `top`, each when nothing else is left in it.
void remove_value(const std::wstring& key, const wchar_t* name, const std::wstring& ours,
                  const std::wstring& top) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS) {
        wchar_t value[256] = {};
        DWORD size = sizeof value - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && _wcsicmp(value, ours.c_str()) == 0)
            RegDeleteValueW(k, name);
        RegCloseKey(k);
    }
    for (std::wstring at = key; at.size() > top.size() && key_is_empty(at);
         at = at.substr(0, at.rfind(L'\\')))
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, at.c_str(), KEY_WOW64_64KEY, 0);
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer();

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    const std::wstring dll = module_path();
    if (dll.empty()) return HRESULT_FROM_WIN32(GetLastError());
    const HRESULT hr = register_all(dll);
    if (FAILED(hr)) DllUnregisterServer();  // no half registration (without rights, say)
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    // Our classes' keys are ours alone, whole; in the shared keys, only our values.
    for (const std::wstring& key :
         {decoder_key, thumbnail_key, decoders_category + clsid_elg_decoder_text, prog_id}) {
        const LONG error = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + key).c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(error);
    }
    remove_value(classes + thumbnail_shellex, nullptr, clsid_elg_thumbnail_provider_text,
                 classes + L".elg");
    for (const auto& [name, ours] : {std::pair<const wchar_t*, std::wstring>{nullptr, prog_id},
                                     {L"Content Type", L"image/x-elg"},
                                     {L"PerceivedType", L"image"}})
        remove_value(classes + L".elg", name, ours, classes.substr(0, classes.size() - 1));
    remove_value(approved, clsid_elg_thumbnail_provider_text, L"ELG Thumbnail Handler", approved);
    // Keys that registering made for these values alone go with them; others' stay.
    remove_value(kind_map, L".elg", L"picture", L"Software\\Microsoft");
    remove_value(photo_viewer, L".elg", photo_viewer_class, L"Software\\Microsoft");
    return S_OK;
}
