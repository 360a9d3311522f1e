// The page window: a small program of our own that shows the page in WebKit2GTK and
// embeds it into the editor's window (XEmbed, as a GtkPlug). The editor starts it with
// exec, so GTK 3 and WebKit never load into the host (a GTK 2 host such as Ardour
// aborts when they do), and talks to it over one socket given as descriptor 3:
//
//   cadenzium-webview --parent PID --data FOLDER --background RRGGBB
//
// The page comes from the editor under the secure scheme "cadenzium", so there is no
// server, port or secret anywhere; the page's bridge messages go through a script
// message handler and the editor's answers come back as scripts run in the page. The
// program ends when its socket closes or its parent dies.
//
// File drags start here too: the button the user holds was pressed in this
// program's window, so only this program can turn it into a drag to other programs.
#include "PipeFrames.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int editorSocket = 3;
constexpr const char* messageHandler = "cadenzium";
constexpr std::size_t longestFrame = 64u << 20;

struct Options
{
    pid_t parent = 0;
    std::string dataFolder;
    GdkRGBA background { 0.0, 0.0, 0.0, 1.0 };
};

/** Everything the program holds, alive for its whole run on GTK's main thread. */
struct PageView
{
    PageView() : reader (longestFrame, [this] (char kind, std::string body) { handle (kind, std::move (body)); }) {}

    void handle (char kind, std::string body);

    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::map<std::uint32_t, WebKitURISchemeRequest*> requests;
    std::uint32_t nextRequest = 1;
    std::uint32_t page = 0;
    PipeFrames::Reader reader;

    // The file drag running now, if any: started for the editor while the button
    // pressed in the page is still down.
    GdkDragContext* drag = nullptr;
    std::string dragPath;
};

PageView* window = nullptr;

[[noreturn]] void endProgram (const char* why)
{
    std::fprintf (stderr, "cadenzium-webview: %s\n", why);
    std::_Exit (1);
}

/** Writes one frame to the editor, waiting as long as it takes; an editor that went
    away ends the program. */
void sendFrame (const std::string& frame)
{
    std::size_t written = 0;
    while (written < frame.size())
    {
        const auto wrote = ::send (editorSocket, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN)
        {
            pollfd writable { editorSocket, POLLOUT, 0 };
            ::poll (&writable, 1, -1);
            continue;
        }
        if (wrote <= 0)
            std::_Exit (0);   // the editor closed the window: nothing left to do
        written += static_cast<std::size_t> (wrote);
    }
}

bool isOwnPage (const char* uri)
{
    return uri != nullptr && std::strncmp (uri, PipeFrames::pageRoot, std::strlen (PipeFrames::pageRoot)) == 0;
}

//==============================================================================
void answerResource (std::string_view body)
{
    const auto id = PipeFrames::readU32 (body);
    const auto found = window->requests.find (id);
    if (found == window->requests.end())
        return;

    auto* request = found->second;
    window->requests.erase (found);

    const auto answer = PipeFrames::readFlagged (PipeFrames::afterU32 (body));
    const auto typeEnd = answer.text.find ('\0');
    if (! answer.flag || typeEnd == std::string_view::npos)
    {
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        // WebKit wants the bare type; the page names its character set itself.
        const auto fullType = std::string (answer.text.substr (0, typeEnd));
        const auto type = fullType.substr (0, fullType.find (';'));
        const auto bytes = answer.text.substr (typeEnd + 1);
        auto* data = g_bytes_new (bytes.data(), bytes.size());
        auto* stream = g_memory_input_stream_new_from_bytes (data);
        webkit_uri_scheme_request_finish (request, stream, static_cast<gint64> (bytes.size()), type.c_str());
        g_object_unref (stream);
        g_bytes_unref (data);
    }
    g_object_unref (request);
}

void requestResource (WebKitURISchemeRequest* request, gpointer)
{
    const auto id = window->nextRequest++;
    window->requests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
    const char* path = webkit_uri_scheme_request_get_path (request);
    sendFrame (PipeFrames::encode (PipeFrames::resourceRequest, id, path != nullptr ? path : "/"));
}

void addUserScript (const std::string& source)
{
    auto* script = webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (window->content, script);
    webkit_user_script_unref (script);
}

void loadPage (const std::string& uri)
{
    if (isOwnPage (uri.c_str()))
        webkit_web_view_load_uri (window->view, uri.c_str());
}

void evaluateInPage (std::string_view body)
{
    const auto page = PipeFrames::readU32 (body);
    if (page != 0 && page != window->page)
        return;   // meant for a document that is gone
    const auto script = PipeFrames::afterU32 (body);
    webkit_web_view_evaluate_javascript (window->view, script.data(), static_cast<gssize> (script.size()),
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
}

void testCallFinished (GObject* view, GAsyncResult* result, gpointer data)
{
    const auto id = static_cast<std::uint32_t> (GPOINTER_TO_UINT (data));
    GError* error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish (WEBKIT_WEB_VIEW (view), result, &error);

    std::string answer;
    if (error != nullptr)
    {
        answer = PipeFrames::flagged (false, error->message);
        g_error_free (error);
    }
    else
    {
        char* json = jsc_value_is_undefined (value) ? nullptr : jsc_value_to_json (value, 0);
        answer = PipeFrames::flagged (true, json != nullptr ? json : "null");
        g_free (json);
        g_object_unref (value);
    }
    sendFrame (PipeFrames::encode (PipeFrames::testResult, id, answer));
}

void runTestCall (std::string_view body)
{
    const auto id = PipeFrames::readU32 (body);
    const auto function = PipeFrames::afterU32 (body);
    webkit_web_view_call_async_javascript_function (window->view, function.data(), static_cast<gssize> (function.size()),
                                                    nullptr, nullptr, nullptr, nullptr, testCallFinished,
                                                    GUINT_TO_POINTER (id));
}

//==============================================================================
enum DragTarget : guint
{
    uriList = 1,
    plainText = 2
};

void answerDrag (std::uint32_t id, bool started, const char* why)
{
    sendFrame (PipeFrames::encode (PipeFrames::dragResult, id, PipeFrames::flagged (started, why)));
}

bool primaryButtonHeld()
{
    auto* pointer = gdk_seat_get_pointer (gdk_display_get_default_seat (gdk_display_get_default()));
    auto mask = GdkModifierType (0);
    gdk_device_get_state (pointer, gtk_widget_get_window (GTK_WIDGET (window->view)), nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

/** Starts a copy-only file drag from the button the user holds in the page. A drag
    already running, or a button already let go (GTK would start a drag that follows
    the pointer with no button down), starts nothing. */
void startDrag (std::string_view body)
{
    const auto id = PipeFrames::readU32 (body);
    const std::string path (PipeFrames::afterU32 (body));

    if (window->drag != nullptr)
        return answerDrag (id, false, "a drag is running");
    if (! primaryButtonHeld())
        return answerDrag (id, false, "the mouse button was let go");

    GError* error = nullptr;
    char* uri = g_filename_to_uri (path.c_str(), nullptr, &error);
    if (uri == nullptr)
    {
        g_error_free (error);
        return answerDrag (id, false, "not a file path");
    }
    g_free (uri);

    auto* targets = gtk_target_list_new (nullptr, 0);
    gtk_target_list_add (targets, gdk_atom_intern_static_string ("text/uri-list"), 0, uriList);
    gtk_target_list_add (targets, gdk_atom_intern_static_string ("text/plain"), 0, plainText);
    window->drag = gtk_drag_begin_with_coordinates (GTK_WIDGET (window->view), targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref (targets);

    if (window->drag == nullptr)
        return answerDrag (id, false, "the drag could not start");
    g_object_ref (window->drag);
    window->dragPath = path;
    answerDrag (id, true, "");
}

bool isOwnDrag (GdkDragContext* context)
{
    return context != nullptr && context == window->drag;
}

/** The dropped file, for the program it was dropped on; WebKit's own handler stays
    out of a drag it did not start. */
void dragDataWanted (GtkWidget* view, GdkDragContext* context, GtkSelectionData* data, guint target, guint, gpointer)
{
    if (! isOwnDrag (context))
        return;

    if (target == uriList)
    {
        char* uri = g_filename_to_uri (window->dragPath.c_str(), nullptr, nullptr);
        gchar* uris[] = { uri, nullptr };
        gtk_selection_data_set_uris (data, uris);
        g_free (uri);
    }
    else
    {
        gtk_selection_data_set_text (data, window->dragPath.c_str(), -1);
    }
    g_signal_stop_emission_by_name (view, "drag-data-get");
}

/** GTK's drag took the button's release, so WebKit never saw the button go up and
    would go on treating it as held (the page would get no further pointerdown).
    It is told now, where the pointer is. */
void letWebKitSeeTheRelease (GtkWidget* view)
{
    auto* pointer = gdk_seat_get_pointer (gdk_display_get_default_seat (gdk_display_get_default()));
    auto* viewWindow = gtk_widget_get_window (view);
    double x = 0.0, y = 0.0, rootX = 0.0, rootY = 0.0;
    gdk_window_get_device_position_double (viewWindow, pointer, &x, &y, nullptr);
    gdk_device_get_position_double (pointer, nullptr, &rootX, &rootY);

    auto* event = gdk_event_new (GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW (g_object_ref (viewWindow));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = rootX;
    event->button.y_root = rootY;
    event->button.state = GDK_BUTTON1_MASK;
    event->button.button = 1;
    gdk_event_set_device (event, pointer);
    gtk_widget_event (view, event);
    gdk_event_free (event);
}

void dragEnded (GtkWidget* view, GdkDragContext* context, gpointer)
{
    if (! isOwnDrag (context))
        return;
    g_clear_object (&window->drag);
    window->dragPath.clear();
    g_signal_stop_emission_by_name (view, "drag-end");
    letWebKitSeeTheRelease (view);
}

/** A drop nowhere, or on a program that refused it: GTK shows the way back and then
    ends the drag as usual. */
gboolean dragFailed (GtkWidget* view, GdkDragContext* context, GtkDragResult, gpointer)
{
    if (isOwnDrag (context))
        g_signal_stop_emission_by_name (view, "drag-failed");
    return FALSE;
}

void PageView::handle (char kind, std::string body)
{
    switch (kind)
    {
        case PipeFrames::userScript: addUserScript (body); break;
        case PipeFrames::load:       loadPage (body); break;
        case PipeFrames::resource:   answerResource (body); break;
        case PipeFrames::evaluate:   evaluateInPage (body); break;
        case PipeFrames::testCall:   runTestCall (body); break;
        case PipeFrames::startDrag:  startDrag (body); break;
        default: break;
    }
}

//==============================================================================
void pageMessageReceived (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;
    char* text = jsc_value_to_string (value);
    sendFrame (PipeFrames::encode (PipeFrames::pageMessage, window->page, text));
    g_free (text);
}

void loadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    window->page += 1;
    sendFrame (PipeFrames::encode (PipeFrames::newPage, window->page, {}));
}

/** Only the page itself may be shown: links and scripts cannot take the window
    elsewhere or open new ones. */
gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isOwnPage (uri))
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);
    return TRUE;
}

void webProcessEnded (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    endProgram ("the page's web process ended");
}

gboolean editorSpoke (gint, GIOCondition, gpointer)
{
    char buffer[65536];
    for (;;)
    {
        const auto got = ::recv (editorSocket, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            window->reader.feed (buffer, static_cast<std::size_t> (got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;

        // The editor closed the window or went away.
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
}

//==============================================================================
/** The folder for the page's storage, private to the user: created 0700, and one of
    ours that others could read made private. False when it is not a folder of ours. */
bool preparePrivateFolder (const std::string& path)
{
    ::mkdir (path.c_str(), 0700);
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod (path.c_str(), 0700) == 0;
}

WebKitWebContext* makeContext (const Options& options)
{
    WebKitWebsiteDataManager* data = nullptr;
    if (! options.dataFolder.empty() && preparePrivateFolder (options.dataFolder))
    {
        const auto cache = options.dataFolder + "/cache";
        data = webkit_website_data_manager_new ("base-data-directory", options.dataFolder.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
    }
    else
    {
        std::fprintf (stderr, "cadenzium-webview: the data folder is not a private folder of this user; nothing is kept\n");
        data = webkit_website_data_manager_new_ephemeral();
    }

    auto* context = webkit_web_context_new_with_website_data_manager (data);
    g_object_unref (data);
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme (context, PipeFrames::pageScheme, requestResource, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure (webkit_web_context_get_security_manager (context), PipeFrames::pageScheme);
    return context;
}

void makeWindow (const Options& options)
{
    auto* context = makeContext (options);

    window->content = webkit_user_content_manager_new();
    g_signal_connect (window->content, (std::string ("script-message-received::") + messageHandler).c_str(),
                      G_CALLBACK (pageMessageReceived), nullptr);
    webkit_user_content_manager_register_script_message_handler (window->content, messageHandler);

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    window->view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                  "user-content-manager", window->content, nullptr));
    g_object_unref (settings);
    g_object_unref (context);
    webkit_web_view_set_background_color (window->view, &options.background);

    g_signal_connect (window->view, "decide-policy", G_CALLBACK (decidePolicy), nullptr);
    g_signal_connect (window->view, "load-changed", G_CALLBACK (loadChanged), nullptr);
    g_signal_connect (window->view, "web-process-terminated", G_CALLBACK (webProcessEnded), nullptr);
    g_signal_connect (window->view, "drag-data-get", G_CALLBACK (dragDataWanted), nullptr);
    g_signal_connect (window->view, "drag-end", G_CALLBACK (dragEnded), nullptr);
    g_signal_connect (window->view, "drag-failed", G_CALLBACK (dragFailed), nullptr);

    window->plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (window->plug), GTK_WIDGET (window->view));
    gtk_widget_show_all (window->plug);

    std::string id;
    PipeFrames::appendU64 (id, static_cast<std::uint64_t> (gtk_plug_get_id (GTK_PLUG (window->plug))));
    sendFrame (PipeFrames::encode (PipeFrames::windowId, id));
}

std::optional<Options> readOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--parent")
            options.parent = static_cast<pid_t> (std::atol (value.c_str()));
        else if (name == "--data")
            options.dataFolder = value;
        else if (name == "--background" && value.size() == 6)
        {
            const auto rgb = std::strtoul (value.c_str(), nullptr, 16);
            options.background = { ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0 };
        }
    }
    if (options.parent <= 0)
        return std::nullopt;
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = readOptions (argc, argv);
    if (! options.has_value())
        endProgram ("usage: cadenzium-webview --parent PID [--data FOLDER] [--background RRGGBB]");

    // Ends with the editor's process, even one killed without a chance to close us.
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != options->parent)
        endProgram ("the editor is gone");

    // Nothing WebKit writes is for other users, and WebKit's own children get none
    // of our descriptors.
    ::umask (077);
    ::fcntl (editorSocket, F_SETFD, FD_CLOEXEC);
    ::fcntl (editorSocket, F_SETFL, ::fcntl (editorSocket, F_GETFL) | O_NONBLOCK);

    // WebKit cannot embed into an X11 window from Wayland.
    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (nullptr, nullptr))
        endProgram ("no X11 display");

    PageView running;
    window = &running;
    makeWindow (*options);
    g_unix_fd_add (editorSocket, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), editorSpoke, nullptr);
    gtk_main();
    return 0;
}
