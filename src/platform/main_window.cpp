/*
 * Shows a web page in a GTK window, serves the page its files from memory and carries its calls to
 * the back end. A call enters at `on_message` and `handle_message` sorts it: short ones are
 * answered on the spot, commands go to the blocking pool, credential calls to a thread of their
 * own. Answers come back through `on_gtk_thread` and reach the page as a line of script.
 * Background work holds no pointer to the window but looks at `live_window` once it is on the GTK
 * thread, so an answer that comes after the window has gone is dropped. `run_main_window` sets the
 * order: switches, GTK, window, event loop, then the remaining credential calls.
 */
#include "platform/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/json_nesting.hpp"
#include "core/named_thread.hpp"
#include "platform/app_folders.hpp"
#include "platform/bridge_script.hpp"
#include "platform/credential_store.hpp"
#include "platform/url_opener.hpp"
#include "shell/dispatcher.hpp"

namespace studio {

namespace {

// Must stay the scheme part of `kOrigin`: this one is registered with WebKit, the other builds the
// start address and tells the interface's own pages from foreign ones.
constexpr const char* kScheme = "studio";
constexpr const char* kOrigin = "studio://localhost/";

// Runs `fn` on the GTK thread, in the order of the calls from any one thread.
void on_gtk_thread(std::function<void()> fn) {
  // GLib carries a plain pointer, so the callable lives on the heap until the destroy callback
  // below deletes it. Called on the thread that is running the main loop, the function runs at
  // once, before this returns; from another thread it is queued.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run per call: G_SOURCE_CONTINUE would have the function called again and again.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One line of JSON that can be put into a script as a literal. Bytes that are not valid UTF-8
// become the replacement character; the library's default handler would throw on them.
std::string json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The window draws without GL (the hardware acceleration policy "never"), yet
// GTK and WebKit probe the GPU while it is built, loading the GL driver into
// this process for nothing. These environment switches turn the probes off;
// both read them once, while the window is built. Afterwards every switch gets
// its value from before back, so that no program started later (a browser, a
// terminal window, a tool) inherits them.
class GpuProbesOff {
 public:
  GpuProbesOff() {
    for (Switch& entry : switches_) {
      // The old value is copied before `setenv` replaces it, because the pointer from `getenv`
      // need not survive that call.
      if (const char* before = std::getenv(entry.name)) entry.before = before;
      setenv(entry.name, entry.value, 1);
    }
  }
  ~GpuProbesOff() {
    for (const Switch& entry : switches_) {
      // A switch that was not set before is removed again, not left behind as an empty string.
      if (entry.before) setenv(entry.name, entry.before->c_str(), 1);
      else unsetenv(entry.name);
    }
  }
  // A copy would put the old values back a second time, at a moment nobody chose.
  GpuProbesOff(const GpuProbesOff&) = delete;
  GpuProbesOff& operator=(const GpuProbesOff&) = delete;

 private:
  struct Switch {
    const char* name;
    const char* value;
    // Empty when the variable was not set, which differs from one set to "".
    std::optional<std::string> before;
  };
  std::array<Switch, 2> switches_{{{"GDK_GL", "disable", {}}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1", {}}}};
};

// For the window benchmark: when STUDIO_STARTUP_TRACE_FILE names a file, the
// moment the first command is answered (CLOCK_MONOTONIC, nanoseconds) is
// written to it. Nothing else reads the variable. GTK thread only.
void trace_first_command_answer() {
  static bool traced = false;
  if (traced) return;
  // Set before the variable is looked at, so later answers cost one test whether or not a trace is
  // wanted.
  traced = true;
  const char* file = std::getenv("STUDIO_STARTUP_TRACE_FILE");
  if (!file || !*file) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* out = std::fopen(file, "a")) {
    // Seconds and nanoseconds as one number: 12 s and 345 ns are written as 12000000345. The file
    // is opened for appending, so several runs leave one line each.
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(out);
  }
}

// How long a closing page may take to write what it still holds before the
// window goes anyway (a page that hangs must not keep the window open).
constexpr guint kCloseGraceMs = 3000;

// Runs the credential store's calls one after another on a thread of their
// own: they block on D-Bus (or on an unlock prompt), and a put followed by a
// delete of the same account must reach the store in that order.
class CredentialWorker {
 public:
  // No thread yet: the first `submit` starts it, so a session without credential calls does
  // without one.
  explicit CredentialWorker(std::string service) : store_(std::move(service)) {}
  // Harmless after an earlier `finish`, which leaves `thread_` empty and so nothing to join.
  ~CredentialWorker() { finish(); }
  CredentialWorker(const CredentialWorker&) = delete;
  CredentialWorker& operator=(const CredentialWorker&) = delete;

  void submit(std::function<void(CredentialStore&)> job) {
    // A lock that can be let go early, for the fallback below, where the job runs on the caller's
    // thread.
    std::unique_lock lock(mutex_);
    // Once `finish` has begun, a new job is dropped without being run.
    if (stopping_) return;
    if (!thread_) {
      auto started = NamedThread::start("credential-store", [this] { work(); });
      if (!started) {
        lock.unlock();
        // The caller waits for the store here. `thread_` stays empty, so the next call tries again
        // to start a thread; the order holds because nothing can be queued without one.
        job(store_);  // no thread to be had: run it here rather than drop it
        return;
      }
      thread_.emplace(std::move(*started));
    }
    // A thread started just above cannot look at the queue before this lock is released, and then
    // finds the job there.
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  // Runs what is queued, then stops the thread.
  void finish() {
    {
      // The flag changes under the lock so that the worker cannot miss it between testing its
      // condition and falling asleep.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    // Joined without the lock: the worker needs it to take out the remaining jobs, and holding it
    // here would block both threads for good.
    if (thread_) thread_->join();
    thread_.reset();
  }

 private:
  void work() {
    for (;;) {
      std::function<void(CredentialStore&)> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tests the queue and not `stopping_`, so that what is queued still runs: with two jobs
        // left at the stop, two more rounds run them and the third returns.
        if (jobs_.empty()) return;
        // Taken out under the lock but run after it is released; otherwise a `submit` on the GTK
        // thread would stand still as long as the store blocks.
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // An exception that got out of the loop would take the jobs behind it along; caught here, it
      // costs one job.
      try {
        job(store_);
      } catch (...) {
        std::fprintf(stderr, "[credential-store] a credential call failed unexpectedly\n");
      }
    }
  }

  CredentialStore store_;
  // Guards `jobs_` and `stopping_`. `store_` is used outside it, as the jobs run one after
  // another.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(CredentialStore&)>> jobs_;
  std::optional<NamedThread> thread_;
  bool stopping_ = false;
};

class GtkMainWindow;
// Set by `open` shortly before the page loads, null again once the window is destroyed.
GtkMainWindow* live_window = nullptr;  // touched on the GTK thread only

// GTK and WebKit callbacks get the bare `this`, so the object must stay in place until the event
// loop has ended. Methods that use `window_` or `view_` test it first, because the object outlives
// its widgets.
class GtkMainWindow final : public MainWindow {
 public:
  GtkMainWindow(const ApplicationContext& context, const WindowObserver& observer)
      : context_(context), observer_(observer), credentials_(context.identifier) {}

  Result<void> open();

  // Lets the credential calls the page made before it closed reach the store.
  void finish_background_work() { credentials_.finish(); }

  void run_script(std::string body, std::function<void(Result<std::string>)> done) override;
  void save_snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) override;
  std::pair<int, int> inner_size() const override {
    int w = 0, h = 0;
    // After closing the size reads {0, 0}.
    if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {w, h};
  }
  std::string title() const override {
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    // GTK returns null for a window without a title, and a std::string must not be built from
    // null.
    return t ? t : "";
  }
  // The same road as the window's close button.
  void close() override {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }

  // Answers call `id` of the page.
  void settle(long long id, const CommandAnswer& answer) {
    // For call 7 the script is `window.__studioBridgeNative.settle(7,true,null)` on an empty
    // success and `settle(7,false,"account is required")` on a failure. The error text goes
    // through JSON as well, so quotes or line breaks in it cannot end the literal early.
    std::string js = "window.__studioBridgeNative.settle(" + std::to_string(id) + "," +
                     (answer ? "true," + json_text(*answer) : "false," + json_text(ordered_json(answer.error()))) +
                     ")";
    evaluate(js);
  }

  void deliver(const std::string& event, const ordered_json& payload) {
    evaluate("window.__studioBridgeNative.deliver(" + json_text(ordered_json(event)) + "," + json_text(payload) +
             ")");
  }

 private:
  void evaluate(const std::string& js) {
    // Once the window is gone the script is dropped. The call has no callback, so errors the
    // script raises are not seen here.
    if (view_)
      webkit_web_view_evaluate_javascript(view_, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }

  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  void handle_message(JsonText parsed);
  void handle_secret_call(long long id, const std::string& kind, const json& message);
  bool own_page(const char* uri) const {
    std::string_view page = uri ? uri : "";
    // An empty development address has to be ruled out first: every string starts with the empty
    // one, so each page would count as our own.
    const std::string& dev = context_.window.dev_url;
    return page.starts_with(kOrigin) || (!dev.empty() && page.starts_with(dev));
  }
  void destroy_window() {
    // Raises the "destroy" signal, whose handler clears `window_`; a second call then does
    // nothing.
    if (window_) gtk_widget_destroy(window_);
  }

  // Context and observer are held by reference and must outlive the window.
  const ApplicationContext& context_;
  const WindowObserver& observer_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Shared because a command on the pool keeps its own reference and may still be running when the
  // window is gone.
  std::shared_ptr<AppHandle> app_;
  CredentialWorker credentials_;
  // The GLib id of the running close timer, 0 for none; it also tells `on_delete` that a close is
  // already under way.
  guint close_grace_ = 0;
};

// The application handle of the window: events go to the page in the order sent.
class WindowAppHandle final : public AppHandle {
 public:
  explicit WindowAppHandle(const ApplicationContext& context)
      : version_(context.version), data_(local_data_folder(context.identifier)) {}

  void emit(std::string_view event, const ordered_json& payload) override {
    // Event name and payload are copied: the caller's view may be gone by the time the GTK thread
    // gets here.
    on_gtk_thread([event = std::string(event), payload] {
      if (live_window) live_window->deliver(event, payload);
    });
  }
  std::filesystem::path resource_dir() const override { return resource_folder(); }
  std::filesystem::path local_data_dir() const override { return data_; }
  std::filesystem::path home_dir() const override { return home_folder(); }
  std::string version() const override { return version_; }

 private:
  std::string version_;
  std::filesystem::path data_;
};

void GtkMainWindow::serve(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<GtkMainWindow*>(raw);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The bare origin means the start document: with "index.html" configured, "/" becomes
  // "/index.html".
  if (path.empty() || path == "/") path = "/" + self->context_.window.start_document;
  const EmbeddedFile* file = find_embedded_file(self->context_, path);
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the interface", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the embedded bytes where they lie, without a copy and without a function to
  // free them, so they must live at least as long as the stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(),
                                                             static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(path, file->bytes).c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds the references it needs; these two calls give up our own.
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkMainWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer raw) {
  auto* self = static_cast<GtkMainWindow*>(raw);
  // Only the interface's own pages reach the back end and the credential
  // store; a page the view was led to from elsewhere gets no answer.
  if (!self->view_ || !self->own_page(webkit_web_view_get_uri(self->view_))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Gives a string we must free, or null when the value has no JSON form, as with `undefined`.
  char* text = jsc_value_to_json(value, 0);
  if (!text) return;
  // This parse also records keys that occur twice in an object, which the finished value no longer
  // shows; `handle_message` passes on those under "args".
  auto message = parse_json_noting_repeats(text);
  g_free(text);
  // Anything but an object is dropped silently: without an id there is no call to answer.
  if (message && message->value.is_object()) self->handle_message(std::move(*message));
}

void GtkMainWindow::handle_message(JsonText parsed) {
  json& message = parsed.value;
  // A missing id reads as 0 and a missing kind as "", which ends in the last branch as an unknown
  // call.
  long long id = message.value("id", 0LL);
  std::string kind = message.value("kind", "");
  if (kind == "invoke") {
    std::string name = message.value("cmd", "");
    CommandArgs args;
    // With "bytes" set just the flag goes on; "args" is then not looked at.
    if (message.value("bytes", false)) {
      args.bytes_payload = true;
    } else if (auto found = message.find("args"); found != message.end() && found->is_object()) {
      // Moved, never copied: the copy recurses once a level, and the dispatcher judges the depth.
      args.object = std::move(*found);
      if (const RepeatedKeys* repeated = parsed.repeated.member("args")) args.repeated = *repeated;
    }
    // Commands may block for minutes: they never run on the GTK thread.
    BlockingPool::shared().submit([app = app_, name = std::move(name), args = std::move(args), id]() mutable {
      // The callback takes the id along and not `this`, since the window may be destroyed while
      // the command runs.
      application_dispatcher().invoke(app, name, std::move(args), [id](CommandAnswer answer) {
        on_gtk_thread([id, answer = std::move(answer)] {
          if (!live_window) return;
          live_window->settle(id, answer);
          // After `settle`, so the time noted is that of an answer already handed to WebKit.
          trace_first_command_answer();
        });
      });
    });
  } else if (kind == "version") {
    settle(id, ordered_json(context_.version));
  } else if (kind == "openUrl") {
    // The address is judged against the context's opener scope; a success is answered with null.
    auto opened = open_url(message.value("url", ""), context_.opener_scope);
    settle(id, opened ? CommandAnswer(nullptr) : CommandAnswer(fail(opened.error())));
  } else if (kind == "secretGet" || kind == "secretSet" || kind == "secretDelete") {
    handle_secret_call(id, kind, message);
  } else {
    // Unknown kinds are answered too, so the page's call ends in an error instead of staying open.
    settle(id, fail("unknown bridge call " + kind));
  }
}

void GtkMainWindow::handle_secret_call(long long id, const std::string& kind, const json& message) {
  auto account = message.find("account");
  auto secret = message.find("secret");
  // The order of the tests counts: `get_ref` throws on a value that is not a string, so presence
  // and type come first.
  if (account == message.end() || !account->is_string() || account->get_ref<const std::string&>().empty()) {
    settle(id, fail("account is required"));
    return;
  }
  // An empty secret is accepted, unlike an empty account; a missing one or another type is not.
  if (kind == "secretSet" && (secret == message.end() || !secret->is_string())) {
    settle(id, fail("secret is required"));
    return;
  }
  // Copied out of the message, which is gone before the job gets its turn on the other thread.
  std::string name = account->get<std::string>();
  std::string value = kind == "secretSet" ? secret->get<std::string>() : std::string();
  auto answer = [id](CommandAnswer result) {
    on_gtk_thread([id, result = std::move(result)] {
      if (live_window) live_window->settle(id, result);
    });
  };
  credentials_.submit([kind, name = std::move(name), value = std::move(value), answer](CredentialStore& store) {
    if (kind == "secretGet") {
      auto found = store.get(name);
      if (!found) return answer(fail(found.error()));
      // Three outcomes: a failed lookup is an error, an account without an entry is null, a found
      // secret is a string. The page can thus tell "nothing stored" from "could not look".
      return answer(*found ? ordered_json(**found) : ordered_json(nullptr));
    }
    auto done = kind == "secretSet" ? store.put(name, value) : store.remove(name);
    answer(done ? CommandAnswer(nullptr) : CommandAnswer(fail(done.error())));
  });
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer raw) {
  auto* self = static_cast<GtkMainWindow*>(raw);
  // FALSE lets GTK destroy the window at once. That happens on the second close request while the
  // first still waits for the page, so an impatient user need not sit out the grace time.
  if (!self->view_ || self->close_grace_ != 0) return FALSE;
  // The page gets its unload events first (it writes what it still holds);
  // the view's "close" signal then destroys the window.
  self->close_grace_ = g_timeout_add(kCloseGraceMs, [](gpointer data) -> gboolean {
    auto* window = static_cast<GtkMainWindow*>(data);
    // Cleared before the window is destroyed, or the "destroy" handler would remove the very
    // source that is running now and ends itself by its return value.
    window->close_grace_ = 0;
    window->destroy_window();
    return G_SOURCE_REMOVE;
  }, self);
  webkit_web_view_try_close(self->view_);
  // TRUE keeps the window for now; the view's "close" signal or the timer ends it, whichever comes
  // first.
  return TRUE;
}

void GtkMainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
  auto* self = static_cast<GtkMainWindow*>(raw);
  // Runs after each finished load, a reload included; an observer without a callback is skipped.
  if (event == WEBKIT_LOAD_FINISHED && self->observer_.on_loaded) self->observer_.on_loaded(*self);
}

// Scheme, script and message handler are set up before the address is loaded, because the first
// page needs them from its first request on. A failure returns before a window exists.
Result<void> GtkMainWindow::open() {
  app_ = std::make_shared<WindowAppHandle>(context_);

  auto data = local_data_folder(context_.identifier) / "webview";
  // The temporary paths live until the whole call ends, so their `c_str()` pointers hold while the
  // object is built.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data / "data").c_str(), "base-cache-directory", (data / "cache").c_str(), nullptr);
  WebKitWebContext* web_context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context, kScheme, &GtkMainWindow::serve, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script(bridge_script());
  // Injected at document start, before the page's own scripts run, so they find the bridge in
  // place; frames inside the page do not get it.
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  // Connected before the handler is registered, so no message can slip through in between. The
  // part after "::" must be the name registered below.
  g_signal_connect(content, "script-message-received::studio", G_CALLBACK(&GtkMainWindow::on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler(content, "studio"))
    return fail("failed to register the bridge's message handler");

  // The new view's reference is a floating one, which the window takes over in
  // `gtk_container_add`; `view_` merely borrows it.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The interface is flat pages and a few canvases: drawn without the GPU
  // compositor, the page process holds about 100 MB less and starts sooner.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkMainWindow::on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer raw) {
                     static_cast<GtkMainWindow*>(raw)->destroy_window();
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, context_.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), context_.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), context_.window.width, context_.window.height);
  GdkGeometry limits{};
  limits.min_width = context_.window.min_width;
  limits.min_height = context_.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  const WindowIcon& icon = context_.icon;
  // The pixbuf reads width * height * 4 bytes, 4096 for a 32 by 32 icon. Data of another size
  // would be read past its end, so the window then goes without an icon.
  if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    // Borrows the pixels from the context instead of copying them, hence no function to free them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkMainWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer raw) {
                     auto* self = static_cast<GtkMainWindow*>(raw);
                     // The timer holds a pointer to this object and must not fire once the window
                     // is gone.
                     if (self->close_grace_ != 0) g_source_remove(self->close_grace_);
                     self->close_grace_ = 0;
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     live_window = nullptr;
                     // Ends `gtk_main` in `run_main_window`; the ways of closing the window meet
                     // in this handler.
                     gtk_main_quit();
                   }),
                   this);

  live_window = this;
  const std::string start = context_.window.dev_url.empty()
                                ? std::string(kOrigin) + context_.window.start_document
                                : context_.window.dev_url;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

void GtkMainWindow::run_script(std::string body, std::function<void(Result<std::string>)> done) {
  if (!view_) {
    done(fail("the window is closed"));
    return;
  }
  // Owned by the callback below, which takes it into a `unique_ptr` so that each way out frees it.
  // On a closed window `done` has already been called directly.
  auto* boxed = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> done(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // No value means that the script threw or the call failed; `error` then usually says why.
        if (!value) {
          std::string reason = error ? error->message : "no result";
          if (error) g_error_free(error);
          (*done)(fail(reason));
          return;
        }
        char* text = jsc_value_to_json(value, 0);
        // A script that returns `undefined` has no JSON text and reads as "null".
        std::string out = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*done)(out);
      },
      boxed);
}

void GtkMainWindow::save_snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) {
  if (!view_) {
    done(fail("the window is closed"));
    return;
  }
  // Carries path and callback through WebKit's single data pointer; the callback below takes it
  // over and frees it.
  struct Job {
    std::filesystem::path png;
    std::function<void(Result<void>)> done;
  };
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string reason = error ? error->message : "no snapshot";
          if (error) g_error_free(error);
          job->done(fail(reason));
          return;
        }
        cairo_status_t status = cairo_surface_write_to_png(surface, job->png.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) job->done(fail(cairo_status_to_string(status)));
        else job->done({});
      },
      new Job{std::move(png), std::move(done)});
}

}  // namespace

// The extension decides when it is known; the bytes are looked at just for names without one or
// with one not in the table.
std::string content_type_for(std::string_view path, std::span<const unsigned char> bytes) {
  static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
      {".html", "text/html"},         {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},          {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},         {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},  {".txt", "text/plain"},
  };
  auto dot = path.rfind('.');
  // The dot must belong to the last part of the path: in "/v1.2/readme" a slash follows it, so
  // there is no extension.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext(path.substr(dot));
    // "LOGO.PNG" is thus found as ".png". The cast is needed because `tolower` is undefined for
    // negative values.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [known, type] : by_extension)
      if (known == ext) return std::string(type);
  }
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
  if (head.starts_with("\x89PNG")) return "image/png";
  if (head.starts_with("GIF8")) return "image/gif";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  // Looked for before the HTML marks, so text that holds both in its first 512 bytes counts as
  // SVG.
  if (head.find("<svg") != std::string_view::npos) return "image/svg+xml";
  if (head.find("<html") != std::string_view::npos || head.find("<!doctype") != std::string_view::npos ||
      head.find("<!DOCTYPE") != std::string_view::npos)
    return "text/html";
  return "application/octet-stream";
}

Result<void> run_main_window(const ApplicationContext& context, const WindowObserver& observer) {
  // Must come before GTK starts, which reads its switch then. On an early return the destructor
  // puts the old values back.
  std::optional<GpuProbesOff> probes_off(std::in_place);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY set?)");
  GtkMainWindow window(context, observer);
  if (auto opened = window.open(); !opened) return opened;
  // Put back before the loop runs, since it is from there that the page's calls can start other
  // programs.
  probes_off.reset();
  gtk_main();
  // The window is gone by now, yet a secret set just before closing must still be stored; the
  // answers find no live window and are dropped.
  window.finish_background_work();
  return {};
}

}  // namespace studio
