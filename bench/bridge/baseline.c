/* The bridge benchmark's baseline: a bare WebKitGTK page talking to a bare
 * custom scheme. One GtkWindow with one WebKitWebView, on a web context of its
 * own, shows the URL given as the only argument. The scheme "bench" is
 * registered as the shell registers its ipc scheme (secure) and answers every
 * request at once, on the main thread, with the CORS headers the shell's
 * answers carry:
 *   OPTIONS      200, empty
 *   POST /echo   200, the request body back (application/json)
 *   POST /echo-raw 200, the request body back (application/octet-stream)
 *   POST /pixels 200, a JSON array of N numbers i % 251, N the body's number
 *   POST other   200, "null" (application/json)
 * So the page sees the least a scheme round trip can cost here: no key, no
 * permission check, no command, no thread hop. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static GBytes *read_body(WebKitURISchemeRequest *request) {
  GInputStream *stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == NULL) return g_bytes_new(NULL, 0);
  /* The body of a fetch arrives as a memory stream: one read of its size. */
  GByteArray *data = g_byte_array_new();
  gsize chunk = 1 << 20;
  for (;;) {
    guint old = data->len;
    g_byte_array_set_size(data, old + chunk);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, data->data + old, chunk, &got, NULL, NULL)) got = 0;
    g_byte_array_set_size(data, old + got);
    if (got < chunk) break;
    if (chunk < (64u << 20)) chunk *= 2;
  }
  g_object_unref(stream);
  return g_byte_array_free_to_bytes(data);
}

static void answer(WebKitURISchemeRequest *request, GBytes *body, const char *content_type, gboolean preflight) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Shell-Response", "ok");
  }
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, preflight ? "text/plain" : content_type);
  webkit_uri_scheme_response_set_http_headers(response, headers); /* takes the headers */
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/* The JSON text of the pixels the shell's image group answers for an image
 * of N bytes made by the page; made once per size. */
static GBytes *pixels_json(GBytes *body) {
  static GBytes *cached = NULL;
  static gsize cached_count = 0;
  gsize size = 0;
  const char *data = g_bytes_get_data(body, &size);
  gchar *text = g_strndup(data ? data : "", size);
  gsize count = (gsize)g_ascii_strtoull(text, NULL, 10);
  g_free(text);
  if (cached == NULL || cached_count != count) {
    GString *json = g_string_sized_new(count * 4 + 2);
    g_string_append_c(json, '[');
    for (gsize i = 0; i < count; i++) {
      if (i > 0) g_string_append_c(json, ',');
      g_string_append_printf(json, "%u", (unsigned)(i % 251));
    }
    g_string_append_c(json, ']');
    if (cached != NULL) g_bytes_unref(cached);
    cached = g_string_free_to_bytes(json);
    cached_count = count;
  }
  return g_bytes_ref(cached);
}

static void on_bench_request(WebKitURISchemeRequest *request, gpointer user_data) {
  (void)user_data;
  const char *method = webkit_uri_scheme_request_get_http_method(request);
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (method != NULL && strcmp(method, "OPTIONS") == 0) {
    GBytes *empty = g_bytes_new_static("", 0);
    answer(request, empty, "text/plain", TRUE);
    g_bytes_unref(empty);
    return;
  }
  GBytes *body = read_body(request);
  if (path != NULL && strcmp(path, "/echo") == 0) {
    answer(request, body, "application/json", FALSE);
  } else if (path != NULL && strcmp(path, "/echo-raw") == 0) {
    answer(request, body, "application/octet-stream", FALSE);
  } else if (path != NULL && strcmp(path, "/pixels") == 0) {
    GBytes *pixels = pixels_json(body);
    answer(request, pixels, "application/json", FALSE);
    g_bytes_unref(pixels);
  } else {
    GBytes *null_text = g_bytes_new_static("null", 4);
    answer(request, null_text, "application/json", FALSE);
    g_bytes_unref(null_text);
  }
  g_bytes_unref(body);
}

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fputs("bridge baseline: cannot open the display\n", stderr);
    return 101;
  }
  if (argc != 2) {
    fputs("usage: ostrel-bridge-baseline URL\n", stderr);
    return 2;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebContext *context = webkit_web_context_new();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  webkit_web_context_register_uri_scheme(context, "bench", on_bench_request, NULL, NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
