#include <gmodule.h>

#include "vips_elg.hpp"

void elg_register_types() {
    (void)elg_load_file_get_type();
    (void)elg_load_buffer_get_type();
    (void)elg_load_source_get_type();
    (void)elg_save_file_get_type();
    (void)elg_save_buffer_get_type();
    (void)elg_save_target_get_type();
}

// libvips calls this when it loads the module from its vips-modules folder, and keeps the
// module resident: the types stay registered.
extern "C" G_MODULE_EXPORT const gchar* g_module_check_init(GModule*) {
    elg_register_types();
    return nullptr;
}
