/*
 * Checks the page lookup and the page embedded in the binary. serveResource must answer only "/"
 * and "/index.html", each optionally followed by a query after "?", with the embedded index.html
 * bytes as UTF-8 HTML. The embedded bytes must also equal the page file written to the build
 * directory.
 */
#include "BinaryData.h"
#include "editor/PageResource.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Returns false when nothing is served; when something is served it also checks the type, size and
// bytes against the embedded page.
bool answersThePage (const juce::String& path)
{
    const auto answer = serveResource (path);
    if (! answer.has_value())
        return false;

    EXPECT_EQ (answer->mimeType, "text/html; charset=utf-8");
    EXPECT_EQ (answer->data.size(), static_cast<size_t> (BinaryData::index_htmlSize));
    EXPECT_EQ (std::memcmp (answer->data.data(), BinaryData::index_html, answer->data.size()), 0);
    return true;
}
} // namespace

TEST (ServeResource, AnswersThePageAtItsTwoPathsWithOrWithoutAQuery)
{
    for (const auto* path : { "/", "/index.html", "/?x=1", "/index.html?", "/index.html?a=b?c" })
        EXPECT_TRUE (answersThePage (path)) << path;
}

TEST (ServeResource, AnswersNothingForAnyOtherPath)
{
    // Matching is exact and case sensitive: a fragment, a trailing slash, a double slash or a
    // missing leading slash all miss.
    for (const auto* path : { "", "/INDEX.HTML", "/index.htm", "/index.html/", "/favicon.ico", "//", "index.html", "/index.html#x" })
        EXPECT_FALSE (serveResource (path).has_value()) << path;
}

TEST (ServeResource, EmbeddedPageIsTheBuiltSelfContainedPage)
{
    const juce::String page (juce::CharPointer_UTF8 (BinaryData::index_html), (size_t) BinaryData::index_htmlSize);

    EXPECT_TRUE (page.startsWith ("<!doctype html>"));
    // No external script tags, so the page carries its scripts inline.
    EXPECT_FALSE (page.contains ("<script src="));
    EXPECT_TRUE (page.contains ("var Engine"));

    // The embedded copy must match, byte for byte, the page file under the directory named by
    // CZ_BUILD_DIR.
    const auto built = juce::File (CZ_BUILD_DIR).getChildFile ("page/index.html");
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (built.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk.getSize(), static_cast<size_t> (BinaryData::index_htmlSize));
    EXPECT_EQ (std::memcmp (onDisk.getData(), BinaryData::index_html, onDisk.getSize()), 0);
}
