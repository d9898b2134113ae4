#pragma once

// The libvips module vips-elg: the loaders elgload, elgload_buffer and elgload_source and the
// savers elgsave, elgsave_buffer and elgsave_target.
#include <vips/vips.h>

// The metadata field that carries an ELG file's header with its image: the bytes from the
// file's start to its payload (form, bytes 0-2, depth, size, aux fields, a form 2 file's chunk
// list) in lower-case hexadecimal. Saving keeps the form, bytes 0-2, aux fields and chunks; the
// size and depth are the new image's.
inline constexpr const char* header_field = "elg-header";

// What each of the six classes sets alike: its properties through libvips' own accessors, its
// name, the words `vips -l` shows and how it is built.
inline void describe_class(void* klass, const char* nickname, const char* description,
                           int (*build)(VipsObject*)) {
    auto* gobject_class = G_OBJECT_CLASS(klass);
    auto* object_class = VIPS_OBJECT_CLASS(klass);
    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;
    object_class->nickname = nickname;
    object_class->description = description;
    object_class->build = build;
}

// The types, registered by the module's g_module_check_init (or by a program that links the
// objects in, as the tests and the fuzz target do).
GType elg_load_file_get_type();
GType elg_load_buffer_get_type();
GType elg_load_source_get_type();
GType elg_save_file_get_type();
GType elg_save_buffer_get_type();
GType elg_save_target_get_type();

// All six, once.
void elg_register_types();
