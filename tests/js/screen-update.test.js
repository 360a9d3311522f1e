'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { Engine, CZUpdateScreen: U } = loadScripts('app/app/engine.js', 'plugin/web/screen-update.js');

describe('emailOk', () => {
  const cases = [
    ['', true, 'an empty address'],
    ['ana@site.io', true, 'two letters after its only full stop'],
    ['ana.maria.b@mail.example.co.uk', true, 'full stops before the at sign and several after it'],
    ['a@b.cd', true, 'the shortest full address'],
    ['ana@site.i', false, 'a single letter after its last full stop'],
    ['ana@mail.site.i', false, 'a single letter after its last full stop, with an earlier one leaving more'],
    ['ana@site.', false, 'nothing after its last full stop'],
    ['ana@site', false, 'no full stop after the at sign'],
    ['ana.b@site', false, 'a full stop only before the at sign'],
    ['ana b@site.io', false, 'a blank in it'],
    ['ana@site.i o', false, 'a blank after the full stop'],
    ['ana@b@site.io', false, 'two at signs'],
    ['@site.io', false, 'nothing before the at sign'],
    ['ana@.io', false, 'nothing between the at sign and the full stop'],
  ];
  for (const [email, ok, what] of cases) {
    it(`${ok ? 'takes' : 'refuses'} an address with ${what} ("${email}")`, () => {
      assert.equal(U.emailOk(email), ok);
    });
  }
});

describe('problem', () => {
  const cases = [
    ['ab', '', U.TEXTS.noIdea, 'an idea of two letters'],
    ['', '', U.TEXTS.noIdea, 'an empty idea'],
    ['\u{1F941}\u{1F941}', '', U.TEXTS.noIdea, 'an idea of two drum emoji, though four code units long'],
    ['abc', '', '', 'an idea of three letters'],
    ['\u{1F941}\u{1F941}\u{1F941}', '', '', 'an idea of three emoji'],
    ['More swing', 'ana@site.i', U.TEXTS.badEmail, 'a good idea with a bad address'],
    ['ab', 'ana@site.i', U.TEXTS.noIdea, 'a short idea and a bad address'],
    ['More swing', 'ana@site.io', '', 'a good idea and a good address'],
  ];
  for (const [idea, email, want, what] of cases) {
    it(`gives ${want ? `"${want}"` : 'nothing'} for ${what}`, () => {
      assert.equal(U.problem(idea, email), want);
    });
  }
});

describe('styleName', () => {
  it('names a style of the table and gives empty text for anything else', () => {
    assert.equal(U.styleName(Engine.GENRES, 'hiphop'), Engine.GENRES.hiphop.name);
    assert.equal(U.styleName(Engine.GENRES, 'polka'), '');
    assert.equal(U.styleName(Engine.GENRES, 'constructor'), '');
    assert.equal(U.styleName(Engine.GENRES, null), '');
  });
});

describe('suggestBody', () => {
  it('writes its members in order, with the source, and leaves the trap field untrimmed', () => {
    const body = U.suggestBody({
      website: ' x ', style: 'Trap', host: 'Reaper', version: '0.5.1', email: '', text: 'More swing',
    });
    assert.equal(body,
      '{"text":"More swing","email":"","source":"plugin","version":"0.5.1","host":"Reaper","style":"Trap","website":" x "}');
  });
});

describe('readAnswer', () => {
  const cases = [
    ['{"ok":true,"ref":"S-12"}', { ok: true, ref: 'S-12' }],
    ['<html>Bad gateway</html>', {}],
    ['', {}],
    ['[1,2]', {}],
    ['"ok"', {}],
    ['null', {}],
  ];
  for (const [text, want] of cases) {
    it(`reads ${JSON.stringify(text)} as ${JSON.stringify(want)}`, () => {
      assert.deepEqual(U.readAnswer(text), want);
    });
  }
});

describe('outcome', () => {
  const thanks = (text) => ({ text, bad: false, thanks: true });
  const bad = (text) => ({ text, bad: true, thanks: false });
  const cases = [
    [200, { ok: true, ref: 'S-12' }, thanks('Thanks! Your idea is in (S-12).'), 'a taken idea with a ref'],
    [201, { ok: 1 }, thanks('Thanks! Your idea is in.'), 'a taken idea without a ref'],
    [200, { ok: true, ref: '' }, thanks('Thanks! Your idea is in.'), 'an empty ref'],
    [200, { ok: true, ref: { id: 3 } }, thanks('Thanks! Your idea is in.'), 'a ref that is not text'],
    [200, { ok: false, error: 'Too many ideas today.' }, bad('Too many ideas today.'), 'a refusal with its reason'],
    [500, { error: 'Down for repairs.\nBack soon.' }, bad('Down for repairs.\nBack soon.'), 'an error status with its reason'],
    [500, { ok: true }, bad(U.TEXTS.failed), 'an error status that says ok'],
    [302, { ok: true }, bad(U.TEXTS.failed), 'a redirect status'],
    [200, {}, bad(U.TEXTS.failed), 'an answer that was not JSON'],
    [200, { ok: 0, error: 0 }, bad(U.TEXTS.failed), 'an ok and an error of zero'],
    [400, { error: ['x'] }, bad(U.TEXTS.failed), 'an error that is not text'],
  ];
  for (const [status, answer, want, what] of cases) {
    it(`shows ${JSON.stringify(want.text)} for ${what}`, () => {
      assert.deepEqual(U.outcome(status, answer), want);
    });
  }
});

describe('barText and isThanks', () => {
  it('names the new version on the bar', () => {
    assert.equal(U.barText('1.6.0'), 'Cadenzium plugin 1.6.0 is out.');
  });

  it('knows a thank-you line by its first word', () => {
    assert.equal(U.isThanks('Thanks! Your idea is in.'), true);
    assert.equal(U.isThanks(U.TEXTS.noIdea), false);
    assert.equal(U.isThanks(''), false);
  });
});
