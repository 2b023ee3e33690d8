import { describe, expect, it } from 'vitest';
import { isPasteKey, landedPicture } from './pastedPicture';

const NO_MODIFIERS = { ctrlKey: false, metaKey: false, altKey: false, isComposing: false };

describe('the paste key', () => {
  it.each([
    ['Ctrl+V', { key: 'v', ctrlKey: true }, true],
    ['Command+V', { key: 'v', metaKey: true }, true],
    ['Ctrl+Shift+V', { key: 'V', ctrlKey: true }, true],
    ['V alone', { key: 'v' }, false],
    ['Ctrl+Alt+V', { key: 'v', ctrlKey: true, altKey: true }, false],
    ['Ctrl+V while an input method composes', { key: 'v', ctrlKey: true, isComposing: true }, false],
    ['Ctrl+C', { key: 'c', ctrlKey: true }, false],
  ])('%s is a paste: %s', (_name, keys, paste) => {
    expect(isPasteKey({ ...NO_MODIFIERS, ...keys })).toBe(paste);
  });
});

describe('what a paste left in the box', () => {
  it('finds the first picture that landed, and none in a box with only text', () => {
    const box = document.createElement('div');
    box.innerHTML = 'pasted <img src="blob:mivora://localhost/one"><img src="blob:mivora://localhost/two">';
    expect(landedPicture(box)).toBe('blob:mivora://localhost/one');
    box.innerHTML = 'only words';
    expect(landedPicture(box)).toBeUndefined();
  });
});
