/*
 * Shows the native file or folder picker and answers the caller from its response signal.
 * open_file_dialog returns at once; the responder waits in a PendingDialog tied to the signal
 * connection until on_response sends the answer and lets the dialog go.
 */
#include "app/gtk/folder_dialog.h"

#include <memory>
#include <string>
#include <vector>

namespace vellicor::gtk {

namespace {

struct PendingDialog {
  std::unique_ptr<shell::Responder> responder;
  bool multiple = false;
};

// The list of file names a chooser hands over, with every name in it.
struct FreeFileNames {
  void operator()(GSList* names) const { g_slist_free_full(names, g_free); }
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Stays empty unless the user accepted, so a cancelled dialog is answered with an empty list.
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<GSList, FreeFileNames> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
    for (GSList* f = files.get(); f != nullptr; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
  }
  if (pending->responder) pending->responder->answer(shell::dialog_open_answer(paths, pending->multiple));
  pending->responder.reset();
  // Drops the reference that gtk_file_chooser_native_new gave. Once the dialog is finalized its
  // signal connection goes too, and with it the PendingDialog, so neither may be used after this.
  g_object_unref(dialog);
}

}  // namespace

void open_file_dialog(GtkWindow* parent, const shell::DialogOpenOptions& options,
                      std::unique_ptr<shell::Responder> responder) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options.title.value_or(options.directory ? "Choose a folder" : "Choose a file");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, "_Select", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Limits the choice to local files, as the answer is made of file names, not URIs.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  auto* pending = new PendingDialog{std::move(responder), options.multiple};
  g_signal_connect_data(
      native, "response", G_CALLBACK(on_response), pending,
      [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace vellicor::gtk
