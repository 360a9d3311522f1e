// The page's settings: the maker's website (the update check and the suggestion
// box talk to it) and this program's version. Read by CZUpdate and the screen.
var CZ_CONFIG = Object.freeze({
  siteHost: 'brindlewick.com',
  suggestUrl: 'https://brindlewick.com/cadenzium/api/suggest',
  version: '0.5.1'
});
