/*
 * Shows a page in an embedded browser once this component is on the screen, or else a notice
 * telling where to open it. goToURL only stores the address until a browser exists.
 * startBrowserWhenOnScreen is reached from goToURL, parentHierarchyChanged and visibilityChanged.
 * It makes its single attempt once a URL is set and the component has a peer and is showing. After
 * that attempt, browserTried stops any retry, whether the browser started or the notice was shown.
 */
#include "BridgeBrowser.h"

namespace
{
const juce::Colour noticeBackground { 0xff101216 };
} // namespace

BridgeBrowser::BridgeBrowser (const WebBridgeOptions& options,
                              const juce::WebBrowserComponent::Options& browserOptionsToUse,
                              std::shared_ptr<BridgeServer> server)
    : bridge (options, std::move (server)), browserOptions (browserOptionsToUse)
{
    setOpaque (true);

    notice.setMultiLine (true);
    notice.setReadOnly (true);
    notice.setCaretVisible (false);
    notice.setColour (juce::TextEditor::backgroundColourId, noticeBackground);
    notice.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    notice.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    notice.setFont (juce::Font (16.0f));
    addChildComponent (notice);
}

BridgeBrowser::~BridgeBrowser()
{
    // The browser process goes first: its connections end before the bridge closes.
    browser.reset();
}

juce::String BridgeBrowser::getResourceProviderRoot() const
{
    return bridge.getAddress();
}

void BridgeBrowser::goToURL (const juce::String& urlToShow)
{
    url = urlToShow;

    // Before a browser exists, the address is only kept and loaded once the component is showing.
    if (browser != nullptr)
        browser->goToURL (url);
    else
        startBrowserWhenOnScreen();
}

void BridgeBrowser::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    // Events sent while the component is hidden are dropped, not queued for later.
    if (isVisible())
        bridge.emitEvent (eventId, object);
}

void BridgeBrowser::paint (juce::Graphics& g)
{
    g.fillAll (noticeBackground);
}

void BridgeBrowser::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());

    // The notice keeps a 24-pixel margin on every side and stays hidden until
    // showWhereToOpenThePage shows it.
    notice.setBounds (getLocalBounds().reduced (24));
}

void BridgeBrowser::parentHierarchyChanged()
{
    startBrowserWhenOnScreen();
}

void BridgeBrowser::visibilityChanged()
{
    startBrowserWhenOnScreen();
}

void BridgeBrowser::startBrowserWhenOnScreen()
{
    if (browserTried || url.isEmpty() || getPeer() == nullptr || ! isShowing())
        return;

    browserTried = true;

    // An empty root means the bridge has no address, so no browser is made and the notice reports
    // the failed connection.
    if (getResourceProviderRoot().isEmpty())
        return showWhereToOpenThePage();

    auto started = std::make_unique<juce::WebBrowserComponent> (browserOptions);

    // JUCE adds the embedded window only when WebKit is there and its process started.
    if (started->getNumChildComponents() == 0)
        return showWhereToOpenThePage();

    // Only a browser that got its embedded window is kept; otherwise the local pointer destroys it
    // on return.
    browser = std::move (started);
    addAndMakeVisible (*browser);
    browser->setBounds (getLocalBounds());
    browser->goToURL (url);
}

void BridgeBrowser::showWhereToOpenThePage()
{
    const auto address = getResourceProviderRoot();
    notice.setText (address.isEmpty()
                        ? "The page cannot be shown: its local connection could not start."
                        : "The page cannot be shown in this window. Open it in your web browser while this window stays open:\n\n" + address,
                    false);
    notice.setVisible (true);
}
