import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Material } from '../model/material';
import { buildMaterial } from '../model/testing';
import { ImageWithFallback, LazyCardImage } from './CardImage';

const shell = vi.hoisted(() => ({ desktop: true, reads: [] as string[], missing: new Set<string>() }));
vi.mock('../shell/bridge', async (original) => ({
  ...(await original<typeof import('../shell/bridge')>()),
  isDesktopShell: () => shell.desktop,
}));
vi.mock('../shell/workspaceCalls', () => ({
  readImage: (hash: string) => {
    shell.reads.push(hash);
    return shell.missing.has(hash) ? Promise.reject('The original is missing.') : Promise.resolve(`data:image/png;${hash}`);
  },
}));

/** An observer that reports an intersection only when the test says the element came near. */
class NearViewObserver {
  static watching: NearViewObserver[] = [];
  readonly targets: Element[] = [];
  disconnected = false;
  constructor(
    private readonly report: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    NearViewObserver.watching.push(this);
  }
  observe(target: Element): void {
    this.targets.push(target);
  }
  disconnect(): void {
    this.disconnected = true;
  }
  comeNear(): void {
    const entries = this.targets.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
    act(() => this.report(entries, this as unknown as IntersectionObserver));
  }
}

beforeEach(() => {
  NearViewObserver.watching = [];
  vi.stubGlobal('IntersectionObserver', NearViewObserver);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  shell.desktop = true;
  shell.reads = [];
  shell.missing.clear();
});

const INLINE = 'data:image/png;base64,iVBORw0KGgo=';

function picture(overrides: Partial<Material> = {}): Material {
  return buildMaterial('image', 'photo', { title: 'Pier', body: '', ...overrides });
}

function shownImage(): HTMLImageElement | null {
  return document.querySelector('img');
}

async function settled(): Promise<void> {
  await act(async () => undefined);
}

describe('a stored card picture', () => {
  it('reads nothing until the card comes within 140 px of the canvas, then shows its poster', async () => {
    render(
      <div className="engine">
        <LazyCardImage object={picture({ mediaHash: 'original', posterHash: 'poster' })} decorative={false} />
      </div>,
    );
    expect(document.querySelector('.photo-placeholder[aria-hidden="true"]')).not.toBeNull();
    expect(shell.reads).toEqual([]);
    const [observer] = NearViewObserver.watching;
    expect(observer?.options).toMatchObject({ root: document.querySelector('.engine'), rootMargin: '140px' });
    observer!.comeNear();
    await settled();
    expect(observer!.disconnected).toBe(true);
    expect(shownImage()?.getAttribute('src')).toBe('data:image/png;poster');
    expect(shownImage()?.getAttribute('loading')).toBe('lazy');
    expect(shownImage()?.getAttribute('draggable')).toBe('false');
    expect(document.querySelector('.photo-placeholder')).toBeNull();
  });

  it.each([
    ['the original when the poster is missing', { posterHash: 'lost-poster' }, ['lost-poster'], 'data:image/png;original'],
    ['the original without a poster', {}, [], 'data:image/png;original'],
    ['the picture kept in the document when the library has neither', { image: INLINE }, ['original'], INLINE],
  ])('falls back to %s', async (_case, overrides, missing, src) => {
    for (const hash of missing) shell.missing.add(hash);
    render(<LazyCardImage object={picture({ mediaHash: 'original', ...overrides })} decorative={false} />);
    NearViewObserver.watching[0]!.comeNear();
    await settled();
    expect(shownImage()?.getAttribute('src')).toBe(src);
  });

  it('keeps the placeholder when nothing can be shown', async () => {
    shell.missing.add('gone');
    render(<LazyCardImage object={picture({ mediaHash: 'gone' })} decorative={false} />);
    NearViewObserver.watching[0]!.comeNear();
    await settled();
    expect(shownImage()).toBeNull();
    expect(document.querySelector('.photo-placeholder')).not.toBeNull();
  });

  it('shows the picture kept in the document outside the desktop shell, reading nothing', async () => {
    shell.desktop = false;
    render(<LazyCardImage object={picture({ mediaHash: 'original', image: INLINE })} decorative={false} />);
    await settled();
    expect(shownImage()?.getAttribute('src')).toBe(INLINE);
    expect(NearViewObserver.watching).toEqual([]);
    expect(shell.reads).toEqual([]);
  });
});

describe('alternative text', () => {
  it.each([
    ['the alt text', { altText: 'A pier at dusk', body: 'Body', title: 'Title' }, false, 'A pier at dusk'],
    ['the body without alt text', { altText: null, body: 'Body', title: 'Title' }, false, 'Body'],
    ['the title without alt text or body', { altText: '', body: '', title: 'Title' }, false, 'Title'],
    ['nothing when decorative', { altText: 'A pier at dusk' }, true, ''],
  ])('is %s', (_case, overrides, decorative, alt) => {
    shell.desktop = false;
    render(<LazyCardImage object={picture({ image: INLINE, ...overrides })} decorative={decorative} />);
    expect(shownImage()?.getAttribute('alt')).toBe(alt);
  });
});

describe('a picture that cannot be drawn', () => {
  it('switches once to its fallback and stays there', () => {
    render(<ImageWithFallback src="data:image/png;broken" fallback={INLINE} alt="" />);
    fireEvent.error(shownImage()!);
    expect(shownImage()?.getAttribute('src')).toBe(INLINE);
    fireEvent.error(shownImage()!);
    expect(shownImage()?.getAttribute('src')).toBe(INLINE);
  });
});
