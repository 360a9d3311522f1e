#pragma once

#include "WebBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The editor's browser: JUCE's WebBrowserComponent (WebKit2GTK in a child process)
    showing the page through the web bridge, which a loopback server carries.

    The browser process starts once the component is on the screen, so an editor can
    be built and its bridge used without a display. When the browser cannot start,
    the component says where the page can be opened instead. */
class BridgeBrowser : public juce::Component
{
public:
    /** The browser options are JUCE's; on Linux the user data folder of its WebView2
        options (when given) holds the page's website data, local storage among it. */
    explicit BridgeBrowser (const WebBridgeOptions& options,
                            const juce::WebBrowserComponent::Options& browserOptions = {},
                            std::shared_ptr<BridgeServer> server = BridgeServer::shared());
    ~BridgeBrowser() override;

    /** The address of the resource provider's root ("/"), ending in "/"; empty when
        the bridge could not be served. */
    juce::String getResourceProviderRoot() const;

    /** Shows that address (shown as soon as the component is on the screen). */
    void goToURL (const juce::String& url);

    /** Sends an event to the page, unless this component is hidden. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    WebBridge& getBridge() { return bridge; }

    /** True once the page is shown in the embedded browser. */
    bool isShowingBrowser() const { return browser != nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    void startBrowserWhenOnScreen();
    void showWhereToOpenThePage();

    WebBridge bridge;
    const juce::WebBrowserComponent::Options browserOptions;
    juce::String url;
    bool browserTried = false;
    std::unique_ptr<juce::WebBrowserComponent> browser;
    juce::TextEditor notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeBrowser)
};
