// The floor any WebKitGTK application pays: a GTK 3 window with a web view
// left at its defaults, one small page served over a custom scheme, and a
// script-message handler that answers the page's one call. The window
// benchmark runs it beside the product.
//
// When STUDIO_STARTUP_TRACE_FILE names a file, the moment the call is
// answered (CLOCK_MONOTONIC, nanoseconds) is written to it as one line.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace {

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bare</title></head>
<body><h1>Bare page</h1><p id="answer">waiting</p>
<script>
  window.bareAnswer = (text) => { document.getElementById('answer').textContent = text; };
  window.webkit.messageHandlers.bare.postMessage({ id: 1, cmd: 'hello' });
</script></body></html>)";

void write_trace_line() {
  const char* file = std::getenv("STUDIO_STARTUP_TRACE_FILE");
  if (!file || !*file) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(out);
  }
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  static constexpr std::string_view answer = "window.bareAnswer('answered')";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer.data(), static_cast<gssize>(answer.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  write_trace_line();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK page");
  gtk_window_set_default_size(GTK_WINDOW(window), 1152, 736);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
