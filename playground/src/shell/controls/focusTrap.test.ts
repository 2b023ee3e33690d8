import { afterEach, describe, expect, it } from 'vitest';
import { tabbableElements, tabTrapTarget } from './focusTrap';

describe('tabTrapTarget', () => {
  const items = ['first', 'middle', 'last'];

  it.each([
    { name: 'Tab on the last wraps to the first', active: 'last', backwards: false, target: 'first' },
    { name: 'Shift-Tab on the first wraps to the last', active: 'first', backwards: true, target: 'last' },
    { name: 'Tab on the dialog itself goes to the first', active: 'dialog', backwards: false, target: 'first' },
    { name: 'Shift-Tab on the dialog itself goes to the last', active: 'dialog', backwards: true, target: 'last' },
    { name: 'Tab in the middle is left to the browser', active: 'middle', backwards: false, target: null },
    { name: 'Shift-Tab in the middle is left to the browser', active: 'middle', backwards: true, target: null },
    { name: 'Tab on the first is left to the browser', active: 'first', backwards: false, target: null },
    { name: 'an element outside the list is left to the browser', active: 'header', backwards: true, target: null },
  ])('$name', ({ active, backwards, target }) => {
    expect(tabTrapTarget(items, active, 'dialog', backwards)).toBe(target);
  });

  it('one control is both ends', () => {
    expect(tabTrapTarget(['only'], 'only', 'dialog', false)).toBe('only');
    expect(tabTrapTarget(['only'], 'only', 'dialog', true)).toBe('only');
  });

  it('a dialog without controls leaves the key alone', () => {
    expect(tabTrapTarget([], 'dialog', 'dialog', false)).toBeNull();
  });
});

describe('tabbableElements', () => {
  afterEach(() => {
    document.body.replaceChildren();
  });

  it('keeps only controls that Tab can reach, in document order', () => {
    document.body.innerHTML = `
      <section id="box">
        <button id="plain">Plain</button>
        <button id="disabled" disabled>Disabled</button>
        <button id="hidden" hidden>Hidden</button>
        <div style="display: none"><input id="in-undrawn" /></div>
        <span style="visibility: hidden"><a id="invisible" href="#x">Invisible</a></span>
        <div inert><textarea id="inert"></textarea></div>
        <fieldset disabled><select id="in-disabled-fieldset"></select></fieldset>
        <a id="no-address">No address</a>
        <a id="link" href="#y">Link</a>
        <input id="hidden-input" type="hidden" />
        <div id="minus-one" tabindex="-1">Script only</div>
        <div id="zero" tabindex="0">Tab stop</div>
        <div id="editable" contenteditable="true">Text</div>
        <div id="editable-out" contenteditable="true" tabindex="-1">Text</div>
        <div id="not-editable" contenteditable="false">Text</div>
        <details><summary id="summary">More</summary></details>
      </section>`;
    const box = document.getElementById('box') as HTMLElement;
    expect(tabbableElements(box).map((element) => element.id)).toEqual([
      'plain',
      'link',
      'zero',
      'editable',
      'summary',
    ]);
  });
});
