/*
 * Serves the embedded index file as UTF-8 HTML for two paths only. For example, "/index.html?v=2"
 * is cut to "/index.html" and served, while "/app.js" gets nothing.
 */
#include "editor/PageResource.h"

#include "BinaryData.h"

std::optional<WebResource> serveResource (const juce::String& path)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);

    if (withoutQuery != "/" && withoutQuery != "/index.html")
        return std::nullopt;

    const auto* first = reinterpret_cast<const std::byte*> (BinaryData::index_html);
    return WebResource { { first, first + BinaryData::index_htmlSize }, "text/html; charset=utf-8" };
}
