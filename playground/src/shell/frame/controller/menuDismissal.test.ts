import { describe, expect, it } from 'vitest';
import { pressClosesMenu } from './menuDismissal';

function page(): { anchor: HTMLElement; inAnchor: HTMLElement; outside: HTMLElement } {
  const root = document.createElement('div');
  root.innerHTML = '<div data-menu-anchor><button><span>Menu</span></button></div><main><p>Board</p></main>';
  return {
    anchor: root.querySelector<HTMLElement>('[data-menu-anchor]')!,
    inAnchor: root.querySelector<HTMLElement>('span')!,
    outside: root.querySelector<HTMLElement>('p')!,
  };
}

describe('pressClosesMenu', () => {
  it.each<[string, boolean, (parts: ReturnType<typeof page>) => EventTarget | null, boolean]>([
    ['a press outside an open menu closes it', true, ({ outside }) => outside, true],
    ['a press on the anchor leaves it to the anchor', true, ({ anchor }) => anchor, false],
    ['a press deep inside the anchor leaves it to the anchor', true, ({ inAnchor }) => inAnchor, false],
    ['a press on what is no element closes it', true, () => window, true],
    ['a press with no target closes it', true, () => null, true],
    ['a closed menu stays as it is', false, ({ outside }) => outside, false],
  ])('%s', (_name, menuOpen, target, closes) => {
    expect(pressClosesMenu(menuOpen, target(page()))).toBe(closes);
  });
});
