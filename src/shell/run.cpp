/*
 * Starts the process, shows the windows and runs the event loop until something asks for exit. run
 * first settles what later steps build on (library paths, invoke key, configuration, GTK), then
 * registers plugins and fills the shared state. Activating the application queues on_ready, which
 * creates the configured windows, each with its scripts and callbacks into the bridge, and then
 * starts the update task. One Shell on run's stack ties these steps together, and signal and loop
 * callbacks reach it through a plain pointer. A fatal start-up error goes through die, a normal
 * end through exit_now; both leave without unwinding the stack.
 */
#include "shell/run.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/core.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/environment.hpp"
#include "bridge/bridge.hpp"
#include "bridge/plugins.hpp"
#include "commands/shared/builtin.hpp"
#include "config/shell_config.hpp"
#include "core/diagnostic.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "core/z85.hpp"
#include "js/bridge_scripts.hpp"
#include "shell/carried_webkit.hpp"
#include "shell/gtk_init.hpp"
#include "shell/updater_plugin.hpp"
#include "shell/x11_input.hpp"
#include "window/frame.hpp"
#include "window/main_window.hpp"
#include "window/sandbox.hpp"

namespace ostrel::shell {
namespace {

constexpr std::size_t k_context_stack_size = std::size_t{8} * 1024 * 1024;

// Ends the process with status 101. _exit does not flush stdio, so the message is flushed by hand
// first.
[[noreturn]] void die(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // Worker threads may still be running; no static destructor must race them.
  _exit(101);
}

[[noreturn]] void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Z85 turns every 4 bytes into 5 characters, so the 16 random bytes give a key of 20. It takes
// only lengths divisible by 4, which is why the encoded result is dereferenced without a check;
// keep that in mind when changing the array's size.
std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto ok = fill_random(bytes); !ok) die(ok.error().message);
  return *z85::encode(bytes);
}

// Builds the ShellContext on a thread of its own with an 8 MiB stack.
std::shared_ptr<const config::ShellContext> build_context_on_thread() {
  // Lives on the caller's stack while the new thread writes to it, so the join below must come
  // before this function returns. An empty result after the join means that the build threw; a
  // filled one may still hold an error.
  struct Job {
    std::optional<Result<config::ShellContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, k_context_stack_size);
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "generated conte");  // the kernel keeps 15 characters
        auto* j = static_cast<Job*>(data);
        // An exception that left a thread's start routine would terminate the process, so it is
        // turned into an empty result for the joining thread to report.
        try {
          j->result.emplace(config::build_shell_context());
        } catch (...) {
          j->result.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number instead of setting errno. Without a thread there is
  // nothing to join, so this check comes first.
  if (err != 0) die(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(err)));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) die("the generated context failed during creation");
  return std::make_shared<const config::ShellContext>(std::move(**job.result));
}

// Follows the /proc link to the real file. A failure is not fatal here: it is kept in the returned
// value, and users of the path must test it before reading it.
ExecutablePath canonical_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return {fail(ec.message())};
  return {std::move(path)};
}

// Handed as a raw pointer to the activate signal and to loop tasks, which holds because run never
// returns and so never destroys it. The bridge stays null until run assigns it, just before
// activation; webview_services and on_ready dereference it unchecked.
struct Shell {
  app::AppHandle app;
  GtkApplication* gtk_app = nullptr;
  std::string app_id;
  std::shared_ptr<bridge::Bridge> bridge = nullptr;
  bool ready = false;
};

Result<window::WindowOptions> window_options(const Shell& shell, const config::WindowConfig& record) {
  const auto& context = shell.app.context();
  auto url = OSTREL_TRY(config::page_url(context.config, record.url));
  return window::window_options_of(record, url.text(), context.config.identifier, shell.app_id);
}

// The bridge's own scripts first, then the command groups' in registration order.
std::vector<app::PageScript> page_scripts(const Shell& shell, const std::string& label) {
  const auto& config = shell.app.context().config;
  // Window and web view share one label, so each configured window has a single web view known by
  // the window's name.
  js::BridgeScriptValues values{.invoke_key = shell.app.invoke_key(),
                                .window_label = label,
                                .webview_label = label,
                                .freeze_prototype = config.app.security.freeze_object_prototype};
  std::vector<app::PageScript> scripts;
  for (auto& script : js::bridge_init_scripts(values)) scripts.push_back({std::move(script.source), script.all_frames});
  shell.app.plugins().for_each([&](app::Plugin& p) {
    for (auto& script : p.page_scripts()) scripts.push_back(std::move(script));
  });
  return scripts;
}

window::WebViewServices webview_services(const Shell& shell, const std::string& label) {
  const auto& app = shell.app;
  window::WebViewServices services;
  services.init_scripts = page_scripts(shell, label);
  services.ipc_handler = shell.bridge->ipc_scheme_handler();
  // The callbacks hold their own shared pointer to the bridge, so it lives as long as any web view
  // can still call them.
  services.on_script_message = [bridge = shell.bridge](const std::string& webview, const std::string& message,
                                                       const std::string& uri) {
    bridge->on_script_message(webview, message, uri);
  };
  services.on_new_page = [bridge = shell.bridge](const std::string& webview, std::uint64_t generation) {
    bridge->on_new_page(webview, generation);
  };
  const auto& context = app.context();
  // Captures the ShellContext itself by reference, not the local name, which ends with this
  // function. The context must therefore outlive the web views; run's own shared pointer to it
  // sees to that.
  services.asset_lookup = [&context](std::string_view path) -> std::optional<schemes::AssetContent> {
    auto asset = context.assets.get(path);
    if (!asset) return std::nullopt;
    return schemes::AssetContent{{asset->bytes.begin(), asset->bytes.end()}, std::string(asset->mime_type)};
  };
  if (config::is_development_build()) {
    auto console = js::development_console_script();
    services.development =
        window::DevelopmentTools{{std::move(console.source), console.all_frames}, std::string(js::k_console_handler)};
  }
  services.icon_rgba = context.default_window_icon.rgba;
  services.icon_size = context.default_window_icon.width;
  return services;
}

// The shell's setup hook, run once after the windows exist: register the
// updater and start the update task beside the loop.
Result<void> setup_hook(const app::AppHandle& app) {
  // Registration precedes the update task because the task takes its settings from the shared
  // state, where the plugin's setup puts them, and gives up quietly if they are missing.
  if (auto ok = app.register_plugin(make_updater_plugin()); !ok) return ok;
  // A development build runs from the developer's build tree, as an AppImage
  // by its marker: an update from the release endpoint would replace the
  // developer's program with the published one.
  if (config::is_development_build()) {
    diagnostic(LogLevel::Info, "development build: no update check");
    return {};
  }
  try {
    spawn_startup_update(app);
  } catch (const std::system_error& e) {
    die(e.what());
  }
  return {};
}

// Runs its body once, however often the application is activated. The flag is set before the work,
// so an activation arriving while windows are being created cannot start a second round. Ready is
// sent last, when the windows exist and the updater is registered too.
void on_ready(Shell& shell) {
  if (shell.ready) return;
  shell.ready = true;
  const auto& context = shell.app.context();
  for (const auto& record : context.config.app.windows) {
    if (!record.create) continue;
    auto options = window_options(shell, record);
    if (!options) die("Failed to setup app: " + options.error().message);
    if (auto ok = window::create_window(shell.app, shell.gtk_app, *options, webview_services(shell, record.label)); !ok)
      die("Failed to setup app: " + ok.error().message);
    shell.bridge->attach_window(record.label);
  }
  if (auto ok = setup_hook(shell.app); !ok) die("Failed to setup app: " + ok.error().message);
  shell.app.plugins().for_each([](app::Plugin& p) { p.on_run_event({.kind = app::RunEventKind::Ready}); });
}

// Hands the work to the loop instead of creating windows inside the signal emission.
void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->app.loop().post([shell] { on_ready(*shell); });
}

// On Linux the first thread's id equals the process id: in process 4242 the main thread is 4242
// and a worker has some other number.
bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

void run(int argc, char** argv, InvokeKeyObserver observe_key) {
  const auto carried_appdir = use_carried_libraries();
  const std::string invoke_key = make_invoke_key();
  if (observe_key) observe_key(invoke_key);
  auto executable = std::make_shared<ExecutablePath>(canonical_executable_path());
  // As early as possible: the update task must know the file it started from.
  auto origin = std::make_shared<InstallOrigin>(take_install_origin(*executable));
  // The sandbox's trial run goes on while the rest starts.
  auto sandbox = std::make_shared<window::WebProcessSandbox>();
  auto context = build_context_on_thread();

  if (!on_main_thread()) die("the event loop must be initialised on the main thread");
  GMainContext* main_context = g_main_context_default();
  // Iterating the context needs ownership of it. Making it the thread default as well brings the
  // callbacks of GIO operations started on this thread back to this loop. Both are undone in
  // reverse order after the loop.
  if (!g_main_context_acquire(main_context))
    die("Failed to initialize gtk backend!: the main context is owned by another thread");
  g_main_context_push_thread_default(main_context);

  if (!init_gtk(argc, argv))
    die(fmt::format("Failed to initialize gtk backend!: cannot open display: {}",
                    displays_tried(display_settings_from_environment())));

  auto app_state = std::make_shared<app::App>(context, invoke_key, main_context);
  // Must follow init_gtk, since GTK's --name option changes the program name that wayland_app_id
  // reads.
  Shell shell{.app = app::AppHandle(app_state), .app_id = wayland_app_id(context->config.identifier, argv[0])};
  // Without an application id GApplication does not enforce uniqueness, so a second launch runs as
  // its own process instead of activating the first.
  shell.gtk_app = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.gtk_app), nullptr, &error)) {
    std::string message = error ? error->message : "registration failed";
    if (error) g_error_free(error);
    die("Failed to initialize gtk backend!: " + message);
  }
  g_signal_connect(shell.gtk_app, "activate", G_CALLBACK(on_activate), &shell);

  GdkDisplay* display = gdk_display_get_default();
  if (!display) die("GdkDisplay not found. This usually means `gkt_init` hasn't called yet.");
  if (window::is_wayland(display))
    if (auto obstacle = window::wayland_obstacle(std::getenv("WAYLAND_DISPLAY"))) sandbox->refuse(*obstacle);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    auto app = shell.app;
    // The callback only posts to the loop; there the input is rearmed first and the plugins are
    // told afterwards.
    start_raw_input_thread([app](std::function<void()> rearm) {
      app.loop().post([app, rearm = std::move(rearm)] {
        rearm();
        app.plugins().for_each([](app::Plugin& p) { p.on_run_event({.kind = app::RunEventKind::DeviceEvent}); });
      });
    });
  }
#endif

  commands::create_command_state(shell.app);
  for (auto& group : commands::builtin_command_groups()) {
    if (auto ok = shell.app.register_plugin(std::move(group)); !ok)
      die("error while running the application: " + ok.error().message);
  }

  // argv is still complete here, because init_gtk let GTK remove options from a copy.
  auto environment = std::make_shared<app::LaunchRecord>(app::read_environment(argc, argv));
  const char* tmpdir = std::getenv("TMPDIR");
  if (app::appimage_variables_suspicious(*environment, executable->path ? executable->path->string() : "",
                                         tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt))
    diagnostic(LogLevel::Warn,
               "`APPDIR` or `APPIMAGE` environment variable found but this application was not detected as an "
               "AppImage; this might be a security issue.");
  // The update task looks up these records by type and stops without the first two, so they must
  // be in place before activation leads to setup_hook.
  shell.app.state().manage(environment);
  shell.app.state().manage(executable);
  shell.app.state().manage(origin);
  // The web processes of the carried WebKit start from the AppDir, wherever
  // it is: the AppImage's mount, the directory it was extracted to, or an
  // AppDir run unpacked.
  std::optional<std::string> mount;
  if (executable->path)
    mount = window::appimage_mount_of(executable->path->string(),
                                      tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt);
  if (mount) sandbox->grant_read_only(*mount);
  // An empty mount compares unequal to any string, so the AppDir is granted when no mount was
  // found. When both name the same directory, it is granted once.
  if (carried_appdir && carried_appdir->string() != mount) sandbox->grant_read_only(carried_appdir->string());
  shell.app.state().manage(sandbox);
  if (auto ok = shell.app.register_plugin(bridge::make_channel_plugin()); !ok)
    die("error while running the application: " + ok.error().message);
  shell.bridge = std::make_shared<bridge::Bridge>(shell.app);

  shell.app.loop().set_main_thread();
  // Emits activate, whose handler queues on_ready for the loop below. That loop blocks in each
  // iteration and looks for an exit request only between iterations.
  g_application_activate(G_APPLICATION(shell.gtk_app));
  while (!app_state->exit_request()) g_main_context_iteration(main_context, TRUE);
  const std::optional<int> code = app_state->exit_request()->code;
  // Every plugin hears ExitRequested, with the code if one was given, before any hears Exit.
  shell.app.plugins().for_each(
      [&](app::Plugin& p) { p.on_run_event({.kind = app::RunEventKind::ExitRequested, .exit_code = code}); });
  shell.app.plugins().for_each([](app::Plugin& p) { p.on_run_event({.kind = app::RunEventKind::Exit}); });
  g_main_context_pop_thread_default(main_context);
  g_main_context_release(main_context);
  // Waits for an install in progress, since the update task holds this mutex while it replaces the
  // program. The mutex is deliberately kept locked, so no install can begin before the process
  // ends. A download still running does not hold it and is cut off.
  if (auto install = shell.app.state().get<InstallLock>()) install->mutex.lock();
  exit_now(code.value_or(0));
}

}  // namespace ostrel::shell
