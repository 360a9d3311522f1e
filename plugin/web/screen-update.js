var CZUpdateScreen = (function () {
  'use strict';

  // The rules and texts of the update bar and the suggestion box; the screen script
  // wires them to the page, the settings store and the network.

  var PRODUCT = 'plugin';
  var MIN_IDEA = 3;

  var TEXTS = Object.freeze({
    noIdea: 'Type your idea first.',
    badEmail: "That email address doesn't look right. Fix it, or leave it empty.",
    sending: 'Sending\u2026',
    failed: "That didn't go through. Please try again in a minute.",
    offline: "Couldn't reach the internet. Your idea is still here; try again in a moment."
  });

  // Something before the at sign, a domain with a full stop in it, and at least two
  // characters after the domain's last full stop; no white space and no second at
  // sign anywhere.
  var EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@.]{2,}$/;

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function hasOwn(object, name) {
    return Object.prototype.hasOwnProperty.call(object, name);
  }

  function barText(version) {
    return 'Cadenzium plugin ' + version + ' is out.';
  }

  // Counted by character, so a pair of surrogates is one.
  function ideaOk(idea) {
    return Array.from(idea).length >= MIN_IDEA;
  }

  function emailOk(email) {
    return email === '' || EMAIL.test(email);
  }

  // The first problem of a trimmed idea and e-mail address, or '' when they may go.
  function problem(idea, email) {
    if (!ideaOk(idea)) return TEXTS.noIdea;
    if (!emailOk(email)) return TEXTS.badEmail;
    return '';
  }

  function styleName(genres, id) {
    return typeof id === 'string' && hasOwn(genres, id) ? genres[id].name : '';
  }

  // The request body, its members in this order.
  function suggestBody(f) {
    return JSON.stringify({
      text: f.text,
      email: f.email,
      source: PRODUCT,
      version: f.version,
      host: f.host,
      style: f.style,
      website: f.website
    });
  }

  // The answer's body: a JSON object, or an empty one for anything else.
  function readAnswer(text) {
    try {
      var value = JSON.parse(text);
      return isObject(value) ? value : {};
    } catch (e) {
      return {};
    }
  }

  // Only text is shown from an answer; false, null, zero and empty text count as not given.
  function givenText(value) {
    return typeof value === 'string' && value !== '' ? value : '';
  }

  // The message line after an answer: {text, bad, thanks}.
  function outcome(status, answer) {
    if (status >= 200 && status <= 299 && answer.ok) {
      var ref = givenText(answer.ref);
      return { text: 'Thanks! Your idea is in' + (ref ? ' (' + ref + ')' : '') + '.', bad: false, thanks: true };
    }
    return { text: givenText(answer.error) || TEXTS.failed, bad: true, thanks: false };
  }

  function isThanks(text) {
    return text.indexOf('Thanks') === 0;
  }

  return Object.freeze({
    PRODUCT: PRODUCT,
    TEXTS: TEXTS,
    barText: barText,
    ideaOk: ideaOk,
    emailOk: emailOk,
    problem: problem,
    styleName: styleName,
    suggestBody: suggestBody,
    readAnswer: readAnswer,
    outcome: outcome,
    isThanks: isThanks
  });
})();
