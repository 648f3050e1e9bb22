// The least a WebKitGTK program must do to show the program's page: a window, a web view, the
// embedded files under the same scheme and the same bridge script, with bridge calls answered
// on the UI thread from a fixed State and no core behind them. The window benchmark measures
// it beside the real program, through the same trace lines.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/app/state.hpp"
#include "platform/assets.hpp"
#include "platform/linux/shell/bridge_script_linux.hpp"
#include "platform/linux/shell/page_bench_linux.hpp"

namespace {

WebKitWebView* view = nullptr;
const std::string& stateJson() {
  static const std::string json = vesk::toJson(vesk::State{});
  return json;
}

void deliver(std::string script) {
  auto* heap = new std::string(std::move(script));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<std::string*>(p);
        webkit_web_view_evaluate_javascript(view, s->data(), static_cast<gssize>(s->size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::string*>(p); });
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const vesk::assets::Asset* asset = path ? vesk::assets::find(path) : nullptr;
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data, static_cast<gssize>(asset->bytes.size), nullptr);
  const std::string type(vesk::assets::mimeType(asset->path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size),
                                   type.c_str());
  g_object_unref(stream);
}

// Answers every call with the fixed State: {"id":N,"result":State}.
void answer(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  vesk::pageBenchMessage(message);
  const auto at = message.find("\"id\":");
  const auto end = message.find_first_not_of("0123456789", at + 5);
  if (at == std::string::npos) return;
  deliver("window.vesk.receive({\"id\":" + message.substr(at + 5, end - at - 5) +
          ",\"result\":" + stateJson() + "})");
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 700);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "vesk", &serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "vesk");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::vesk", G_CALLBACK(&answer), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "vesk");
  vesk::addBridgeScript(content);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
        if (e != WEBKIT_LOAD_FINISHED) return;
        vesk::pageBenchLoaded(
            v, {[](std::string json) {
                  deliver("window.vesk.receive({\"event\":\"state\",\"data\":" + json + "})");
                },
                [] { return stateJson(); }});
      }),
      nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "vesk://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
