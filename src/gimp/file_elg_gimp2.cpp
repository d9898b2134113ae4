// file-elg: GIMP 2.10 opens and exports ELG images. Everything GIMP's calls do is here;
// what is done with ELG bytes is in elg_layer.hpp, which a GIMP 3 front end shares.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gimp/elg_layer.hpp"

namespace {

// This name does two jobs: query registers it and run compares against it to pick its branch, so
// both must use this one constant.
constexpr const char* load_proc = "file-elg-load";
constexpr const char* load_thumb_proc = "file-elg-load-thumb";
// Also the key under which run keeps the last export's settings, and the name given to the export
// dialog.
constexpr const char* save_proc = "file-elg-save";
constexpr const char* plug_in_binary = "file-elg";
constexpr const char* mime_type = "image/x-elg";
constexpr const char* extension = "elg";
constexpr const char* author = "the rastify authors";

// What an interactive export remembers for the next (gimp_set_data).
struct ExportSettings {
    // Both fields go through gimp_set_data as raw bytes, so the struct must stay plain data with
    // no pointers or strings.
    gint32 level = 0;  // 0: the default
    gint32 depth = 0;  // 0: the original's (a new image's by its alpha), or 24 or 32
};

// GimpParamDef has non-const string fields, hence the casts. The callers pass literals, so nothing
// may write through these pointers.
GimpParamDef param(GimpPDBArgType type, const char* name, const char* description) {
    return {type, const_cast<gchar*>(name), const_cast<gchar*>(description)};
}

// Tells GIMP which procedures exist. The order of each argument list is a contract with run, which
// reads its arguments by position and not by name.
void query() {
    const GimpParamDef run_mode = param(
        GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }");
    // run takes the load branch for exactly three arguments, so a change of this list needs a
    // change there. The filename is param[1]; the raw name is not read.
    const GimpParamDef load_args[] = {
        run_mode,
        param(GIMP_PDB_STRING, "filename", "The name of the file to load"),
        param(GIMP_PDB_STRING, "raw-filename", "The name entered"),
    };
    const GimpParamDef load_values[] = {param(GIMP_PDB_IMAGE, "image", "Output image")};
    // There is no run mode in this list, so the filename is param[0] here. The preferred size is
    // not used, since the image is loaded whole.
    const GimpParamDef thumb_args[] = {
        param(GIMP_PDB_STRING, "filename", "The name of the file to load"),
        param(GIMP_PDB_INT32, "thumb-size", "Preferred thumbnail size"),
    };
    // With the status that goes in front, these fill the four entries of run's values array; a
    // further value would need a larger array.
    const GimpParamDef thumb_values[] = {
        param(GIMP_PDB_IMAGE, "image", "Thumbnail image"),
        param(GIMP_PDB_INT32, "image-width", "Width of the full-sized image"),
        param(GIMP_PDB_INT32, "image-height", "Height of the full-sized image"),
    };
    // run reads the level as param[5] and the depth as param[6]. A batch caller may stop after
    // five arguments, and both are then 0.
    const GimpParamDef save_args[] = {
        run_mode,
        param(GIMP_PDB_IMAGE, "image", "Input image"),
        param(GIMP_PDB_DRAWABLE, "drawable", "Drawable to export"),
        param(GIMP_PDB_STRING, "filename", "The name of the file to export the image in"),
        param(GIMP_PDB_STRING, "raw-filename", "The name entered"),
        param(GIMP_PDB_INT32, "level",
              "Compression level: 1 (fastest) to 9 (smallest), 0 for the default"),
        param(GIMP_PDB_INT32, "depth",
              "24 or 32 bits; 0: the original's (of the image's elg-header parasite), or for an "
              "image without one 24 when every pixel is opaque and 32 when not"),
    };

    gimp_install_procedure(
        load_proc, "Loads ELG images",
        "Loads an ELG image as one layer: RGBA with straight alpha for a 32-bit file, RGB for a "
        "24-bit one. The file's header is attached to the image as the persistent parasite "
        "\"elg-header\", which file-elg-save keeps. A damaged or short stream loads what "
        "decoded, with a message for each plane.",
        author, author, "2027", "ELG image", nullptr, GIMP_PLUGIN, G_N_ELEMENTS(load_args),
        G_N_ELEMENTS(load_values), load_args, load_values);
    // The handler calls name a procedure that must already be installed, so they come after
    // gimp_install_procedure.
    gimp_register_file_handler_mime(load_proc, mime_type);
    // ELG has no fixed magic: the extension alone, and the loader refuses what is not ELG.
    gimp_register_load_handler(load_proc, extension, "");

    gimp_install_procedure(load_thumb_proc, "Loads a thumbnail of an ELG image",
                           "Loads the ELG image whole; GIMP scales it.", author, author, "2027",
                           nullptr, nullptr, GIMP_PLUGIN, G_N_ELEMENTS(thumb_args),
                           G_N_ELEMENTS(thumb_values), thumb_args, thumb_values);
    gimp_register_thumbnail_loader(load_proc, load_thumb_proc);

    // The drawable may be grey or indexed as well as RGB, because export_image has its pixels
    // converted to 8-bit RGBA. The procedure returns nothing but its status.
    gimp_install_procedure(
        save_proc, "Exports ELG images",
        "Exports the drawable as an ELG image. When the image has the parasite \"elg-header\" "
        "(an ELG file it was loaded from), the file keeps that header's form, bytes 0-2, aux "
        "fields and chunks, and its depth unless another is asked (a 24-bit original's alpha "
        "is dropped, with a message); an image without one is 24-bit when every pixel is "
        "opaque and 32-bit when not.",
        author, author, "2027", "ELG image", "RGB*, GRAY*, INDEXED*", GIMP_PLUGIN,
        G_N_ELEMENTS(save_args), 0, save_args, nullptr);
    gimp_register_file_handler_mime(save_proc, mime_type);
    gimp_register_save_handler(save_proc, extension, "");
}

// The whole file at `filename` as an image of one layer; -1 with *error set when it cannot
// load. `quiet`: no message for a damaged stream (a thumbnail).
gint32 load_image(const gchar* filename, bool quiet, GError** error) {
    // The UTF-8 name is for messages and the layer's name; the file itself is opened by the
    // untouched `filename`.
    const gchar* name = gimp_filename_to_utf8(filename);
    const int fd = g_open(filename, O_RDONLY, 0);
    if (fd < 0) {
        // Saved at once, as the calls that build the message could change errno.
        const int code = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                    "Could not open '%s' for reading: %s", name, g_strerror(code));
        return -1;
    }
    if (!quiet) gimp_progress_init_printf("Opening '%s'", name);
    std::vector<std::uint8_t> file;
    // An empty answer means only that reading did not fail. A file with a bad header also comes
    // back this way, and load_elg_layer then gives the reason.
    std::string why = read_elg_file(fd, file);
    close(fd);
    ElgLayer layer;
    if (why.empty()) why = load_elg_layer(file, layer);
    // Swapping with an empty vector gives the memory back, which clear() need not do, so the
    // file's bytes are not held while GIMP takes the pixels.
    std::vector<std::uint8_t>().swap(file);
    if (!why.empty()) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: %s", name, why.c_str());
        return -1;
    }

    // load_elg_layer has refused empty images and those above most_layer_pixels, so each side is
    // at least 1 and at most that bound.
    const gint width = gint(layer.width);
    const gint height = gint(layer.height);
    // 8-bit gamma precision matches the babl formats used below, so the decoded bytes keep their
    // values.
    const gint32 image =
        gimp_image_new_with_precision(width, height, GIMP_RGB, GIMP_PRECISION_U8_GAMMA);
    gimp_image_set_filename(image, filename);
    // For "/art/cat.elg" the layer is called "cat.elg". The string is ours and is freed once the
    // layer has been made.
    gchar* layer_name = g_path_get_basename(name);
    const gint32 drawable = gimp_layer_new(image, layer_name, width, height,
                                           layer.has_alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE, 100,
                                           GIMP_LAYER_MODE_NORMAL);
    g_free(layer_name);
    // Parent -1 is the top level of the image, and position 0 the top of the stack.
    gimp_image_insert_layer(image, drawable, -1, 0);
    const GeglRectangle whole{0, 0, width, height};
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    // The format must agree with has_alpha, because load_elg_layer has already packed 24-bit
    // images to 3 bytes a pixel. Rows have no padding: 10 pixels take 30 bytes, or 40 with alpha.
    gegl_buffer_set(buffer, &whole, 0, babl_format(layer.has_alpha ? "R'G'B'A u8" : "R'G'B' u8"),
                    layer.pixels.data(), GEGL_AUTO_ROWSTRIDE);
    // Letting go of the buffer hands the written tiles to GIMP, so it comes before the image is
    // returned.
    g_object_unref(buffer);

    // Persistent, so that XCF keeps it; GIMP copies it with the image, through every edit.
    if (!layer.header.empty()) {
        // The bytes are copied into the parasite, so it does not depend on `layer`. Without it, a
        // header whose chunk list does not end, the image later exports as a new one.
        GimpParasite* parasite =
            gimp_parasite_new(header_parasite_name, GIMP_PARASITE_PERSISTENT,
                              guint32(layer.header.size()), layer.header.data());
        gimp_image_attach_parasite(image, parasite);
        gimp_parasite_free(parasite);
    }
    if (!quiet) {
        // Damage is not a failure here: the image is still returned, and the messages say which
        // planes suffered.
        for (const std::string& fault : layer.faults)
            g_message("%s: %s", name, fault.c_str());
        gimp_progress_update(1.0);
    }
    return image;
}

// What an export at depth `asked` (0: the rule's) of these pixels writes, for the dialog.
std::string depth_text(std::span<const std::uint8_t> rgba, gint width, gint height,
                       std::uint32_t asked, std::span<const std::uint8_t> header) {
    // Only the resulting depth is used; the answer and the warning of export_depth are left to
    // export_image and export_dialog, which make the same call.
    ExportDepth depth;
    export_depth(rgba, std::uint32_t(width), std::uint32_t(height), asked, header, depth);
    std::string text = depth.depth == 32 ? "32-bit, with alpha" : "24-bit, colour only";
    if (asked == 0) text = (header.empty() ? "As the image is: " : "As the original: ") + text;
    return text;
}

// The export dialog: the level, the depth, and what the file keeps. False when cancelled.
bool export_dialog(std::span<const std::uint8_t> rgba, gint width, gint height,
                   std::span<const std::uint8_t> header, ExportSettings& settings) {
    GtkWidget* dialog = gimp_export_dialog_new("ELG", plug_in_binary, save_proc);
    GtkWidget* box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), box, TRUE, TRUE, 0);

    GtkWidget* table = gtk_table_new(2, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    // 0 has no place on a scale that starts at 1, so it is shown as default_level. After OK the
    // number shown is stored in place of the 0.
    gint level = settings.level == 0 ? default_level : settings.level;
    GtkObject* adjustment = gimp_scale_entry_new(
        GTK_TABLE(table), 0, 0, "Compression _level:", 150, 0, level, 1, largest_level, 1, 1, 0,
        TRUE, 0, 0, "1 is the fastest, 9 the smallest; every level keeps every pixel", nullptr);
    // The handler writes into the local `level`, which must therefore outlive the dialog; the
    // dialog is destroyed before this function returns.
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(gimp_int_adjustment_update), &level);

    const std::string automatic = depth_text(rgba, width, height, 0, header);
    // Pairs of label and value, ended by nullptr. The values 0, 24 and 32 are the ones
    // ExportSettings::depth holds, so no mapping is needed either way.
    GtkWidget* combo = gimp_int_combo_box_new(automatic.c_str(), 0, "24-bit, colour only", 24,
                                              "32-bit, with alpha", 32, nullptr);
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(combo), settings.depth);
    gimp_table_attach_aligned(GTK_TABLE(table), 0, 1, "_Depth:", 0.0, 0.5, combo, 2, FALSE);

    std::vector<std::string> lines;
    ExportDepth kept_depth;
    // Asked with depth 0 whatever the settings say, so the note describes the automatic choice. It
    // is made once and does not follow the combo box.
    export_depth(rgba, std::uint32_t(width), std::uint32_t(height), 0, header, kept_depth);
    if (!kept_depth.warning.empty())
        lines.push_back(
            "The original is 24-bit: the image's transparency is dropped unless the "
            "depth is 32-bit.");
    lines.push_back("Header kept from the original: " + describe_header(header));
    for (const std::string& line : lines) {
        GtkWidget* label = gtk_label_new(line.c_str());
        gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    }

    gtk_widget_show_all(dialog);
    const bool run = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    // Starts from the old setting, so that it stands if the combo box has no active entry. The box
    // must be read before the dialog is destroyed.
    gint depth = settings.depth;
    gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(combo), &depth);
    gtk_widget_destroy(dialog);
    // A cancelled dialog leaves `settings` as it was.
    if (run) {
        settings.level = level;
        settings.depth = depth;
    }
    return run;
}

// The header of the image the drawable is exported from (the parasite's bytes; empty for
// none), for as long as `parasite` lives.
std::span<const std::uint8_t> header_of(const GimpParasite* parasite) {
    // An empty span is how the export functions are told that there is no original.
    if (parasite == nullptr) return {};
    // A view and not a copy, so the parasite may be freed only after the last use of the span.
    return {static_cast<const std::uint8_t*>(gimp_parasite_data(parasite)),
            std::size_t(gimp_parasite_data_size(parasite))};
}

// GIMP's progress bar (the status bar, or nothing in a batch run) during an encode.
int show_progress(void* /*user*/, std::uint64_t done, std::uint64_t total) {
    // A total of 0 would divide by zero, so it counts as finished.
    gimp_progress_update(total == 0 ? 1.0 : double(done) / double(total));
    return 0;
}

// Fetches the pixels and header, settles the depth, asks the user when interactive, encodes in
// memory and only then touches the file. `settings` changes only when the dialog is accepted.
GimpPDBStatusType export_image(const gchar* filename, gint32 image, gint32 drawable,
                               GimpRunMode run_mode, ExportSettings& settings, GError** error) {
    const gchar* name = gimp_filename_to_utf8(filename);
    const gint width = gimp_drawable_width(drawable);
    const gint height = gimp_drawable_height(drawable);
    // The casts keep the product out of gint: 30000x30000 pixels need 3,600,000,000 bytes, more
    // than a 32-bit signed integer holds.
    const gsize size = gsize(width) * 4 * gsize(height);
    // g_malloc would end the plug-in when memory runs out; the try form returns null, which
    // becomes an error message.
    auto* pixels = static_cast<std::uint8_t*>(g_try_malloc(size));
    if (pixels == nullptr) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM,
                    "%s: not enough memory for %dx%d pixels", name, width, height);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    // Straight alpha in 8 bits, whatever the image's precision, mode or colour under alpha 0.
    const GeglRectangle whole{0, 0, width, height};
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, &whole, 1.0, babl_format("R'G'B'A u8"), pixels, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    const std::span<const std::uint8_t> rgba(pixels, size);
    GimpParasite* parasite = gimp_image_get_parasite(image, header_parasite_name);
    const std::span<const std::uint8_t> header = header_of(parasite);

    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    ExportDepth depth;
    // Comes before the dialog, so a request that is refused opens no window. A run without a
    // dialog uses this result as it is.
    std::string why = export_depth(rgba, std::uint32_t(width), std::uint32_t(height),
                                   std::uint32_t(settings.depth), header, depth);
    if (why.empty() && run_mode == GIMP_RUN_INTERACTIVE) {
        if (export_dialog(rgba, width, height, header, settings)) {
            // The user may have picked another depth, so both the depth and its warning are worked
            // out again.
            why = export_depth(rgba, std::uint32_t(width), std::uint32_t(height),
                               std::uint32_t(settings.depth), header, depth);
        } else {
            status = GIMP_PDB_CANCEL;
        }
    }
    std::vector<std::uint8_t> out;
    if (why.empty() && status == GIMP_PDB_SUCCESS) {
        gimp_progress_init_printf("Exporting '%s'", name);
        const elg_progress progress{sizeof(elg_progress), show_progress, nullptr};
        // Takes the depth that export_depth settled on, since settings.depth may still be 0.
        why = encode_elg_export(rgba, std::uint32_t(width), std::uint32_t(height), depth.depth,
                                header, settings.level, out, &progress);
    }
    // `rgba` and `header` point into these two blocks and must not be used from here on; `out`,
    // `depth` and `why` own their data.
    g_free(pixels);
    gimp_parasite_free(parasite);
    // A cancel leaves *error unset, so run returns the bare status without a message.
    if (status != GIMP_PDB_SUCCESS) return status;
    if (!why.empty()) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: %s", name, why.c_str());
        return GIMP_PDB_EXECUTION_ERROR;
    }
    // Written beside and moved into place: a failed export leaves the old file whole.
    if (!g_file_set_contents(filename, reinterpret_cast<const gchar*>(out.data()),
                             gssize(out.size()), error))
        return GIMP_PDB_EXECUTION_ERROR;
    // Said only once the file is written, so a failed export does not also report what it dropped.
    if (!depth.warning.empty()) g_message("%s: %s", name, depth.warning.c_str());
    gimp_progress_update(1.0);
    return GIMP_PDB_SUCCESS;
}

void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
         GimpParam** return_vals) {
    // Static because GIMP reads the array through *return_vals after run has returned.
    static GimpParam values[4];
    *nreturn_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    // Must come before the branches, all of which use GEGL buffers.
    gegl_init(nullptr, nullptr);

    // Stands when no branch matches, be it an unknown name or a wrong number of arguments.
    GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;
    GError* error = nullptr;
    const std::string proc = name;
    if (proc == load_proc && nparams == 3) {
        const gint32 image = load_image(param[1].data.d_string, false, &error);
        status = image != -1 ? GIMP_PDB_SUCCESS : GIMP_PDB_EXECUTION_ERROR;
        if (image != -1) {
            *nreturn_vals = 2;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = image;
        }
    } else if (proc == load_thumb_proc && nparams >= 1) {
        const gint32 image = load_image(param[0].data.d_string, true, &error);
        status = image != -1 ? GIMP_PDB_SUCCESS : GIMP_PDB_EXECUTION_ERROR;
        if (image != -1) {
            *nreturn_vals = 4;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = image;
            values[2].type = GIMP_PDB_INT32;
            // The thumbnail image is the whole image, so its own size is the full size to report.
            values[2].data.d_int32 = gimp_image_width(image);
            values[3].type = GIMP_PDB_INT32;
            values[3].data.d_int32 = gimp_image_height(image);
        }
    } else if (proc == save_proc && nparams >= 5) {
        const auto run_mode = GimpRunMode(param[0].data.d_int32);
        gint32 image = param[1].data.d_int32;
        gint32 drawable = param[2].data.d_int32;
        ExportSettings settings;
        GimpExportReturn exported = GIMP_EXPORT_IGNORE;
        status = GIMP_PDB_SUCCESS;
        if (run_mode == GIMP_RUN_NONINTERACTIVE) {
            // With six arguments the level is read and the depth stays 0; with seven both are
            // read.
            settings.level = nparams >= 6 ? param[5].data.d_int32 : 0;
            settings.depth = nparams >= 7 ? param[6].data.d_int32 : 0;
            // A level of 10, say, ends as a calling error with a message, and export_image is not
            // reached.
            if (settings.level < 0 || settings.level > largest_level) {
                g_set_error(&error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                            "compression level %d is not 0 (the default) to %d", settings.level,
                            largest_level);
                status = GIMP_PDB_CALLING_ERROR;
            }
        } else {
            // Leaves the defaults in place when nothing was stored. A run with the last values
            // shows no export dialog and uses these settings directly.
            gimp_get_data(save_proc, &settings);
            // One layer of the image's size, its alpha kept: what the file can hold.
            gimp_ui_init(plug_in_binary, FALSE);
            // May put the ids of a converted copy in `image` and `drawable`, and then answers
            // GIMP_EXPORT_EXPORT.
            exported = gimp_export_image(
                &image, &drawable, "ELG",
                GimpExportCapabilities(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                                       GIMP_EXPORT_CAN_HANDLE_INDEXED |
                                       GIMP_EXPORT_CAN_HANDLE_ALPHA));
            if (exported == GIMP_EXPORT_CANCEL) status = GIMP_PDB_CANCEL;
        }
        if (status == GIMP_PDB_SUCCESS) {
            status =
                export_image(param[3].data.d_string, image, drawable, run_mode, settings, &error);
            if (status == GIMP_PDB_SUCCESS && run_mode != GIMP_RUN_NONINTERACTIVE)
                gimp_set_data(save_proc, &settings, sizeof settings);
        }
        // Removes that temporary copy whether or not the export worked. In a batch run `exported`
        // is still GIMP_EXPORT_IGNORE, so the caller's own image is not deleted.
        if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
    }
    if (status != GIMP_PDB_SUCCESS && error != nullptr) {
        *nreturn_vals = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = error->message;  // GIMP reads it after run returns
    }
    values[0].data.d_status = status;
}

}  // namespace

// The order is init, quit, query, run; the first two are not needed. MAIN() refers to this object
// by name.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

MAIN()
