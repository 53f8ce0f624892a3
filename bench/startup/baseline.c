/* The start-up baseline: the least a WebKitGTK program does to show a page.
 * One GtkWindow with one WebKitWebView on the URL given as the only argument;
 * prints "load-finished" on stdout when the page has loaded and exits 0 when
 * the window is closed. With SHELL_WEBVIEW_AUTOMATION=true it also accepts a
 * WebDriver session, so the end-to-end harness can be tried against it. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define BASELINE_NAME "ostrel-startup-baseline"
#define BASELINE_VERSION "1.0.0"

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer user_data) {
  (void)view;
  (void)user_data;
  if (event == WEBKIT_LOAD_FINISHED) {
    fputs("load-finished\n", stdout);
    fflush(stdout);
  }
}

static WebKitWebView *on_session_create_web_view(WebKitAutomationSession *session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer view) {
  (void)context;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, BASELINE_NAME);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_session_create_web_view), view);
}

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fputs("baseline: cannot open the display\n", stderr);
    return 101;
  }
  if (argc != 2) {
    fputs("usage: " BASELINE_NAME " URL\n", stderr);
    return 2;
  }
  const char *automation = g_getenv("SHELL_WEBVIEW_AUTOMATION");
  gboolean automated = automation != NULL && strcmp(automation, "true") == 0;

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebContext *context = webkit_web_context_get_default();
  GtkWidget *view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automated, NULL));
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
