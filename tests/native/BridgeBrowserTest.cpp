/*
 * Checks that a BridgeBrowser on a BridgeServer works with no display: its resource root is a
 * loopback http address ending in a slash, a page stream gets events only while the browser is set
 * visible, and a browser built without a server has an empty root.
 */
#include "BridgeBrowser.h"
#include "LoopbackClient.h"

#include <gtest/gtest.h>

TEST (BridgeBrowser, WorksWithoutADisplayUntilItIsOnTheScreen)
{
    BridgeBrowser browser (WebBridgeOptions().withNativeIntegrationEnabled(), {}, BridgeServer::start (0));
    const auto root = browser.getResourceProviderRoot();
    ASSERT_TRUE (root.startsWith ("http://127.0.0.1:"));
    ASSERT_TRUE (root.endsWith ("/"));

    browser.setVisible (true);
    browser.goToURL (root);
    EXPECT_FALSE (browser.isShowingBrowser());

    PageConnection page (root.toStdString());
    ASSERT_NE (page.client(), 0u);

    browser.emitEventIfBrowserIsVisible ("czPos", 1);
    EXPECT_EQ (page.nextMessage(), R"(["czPos", 1])");

    browser.setVisible (false);
    // The event sent while hidden is dropped, so the next message the page reads carries 3, not 2.
    browser.emitEventIfBrowserIsVisible ("czPos", 2);
    browser.setVisible (true);
    browser.emitEventIfBrowserIsVisible ("czPos", 3);
    EXPECT_EQ (page.nextMessage(), R"(["czPos", 3])");
}

TEST (BridgeBrowser, HasNoAddressWithoutAServer)
{
    BridgeBrowser browser (WebBridgeOptions(), {}, nullptr);
    EXPECT_TRUE (browser.getResourceProviderRoot().isEmpty());
}
