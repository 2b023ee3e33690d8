// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildPlacement } from '../../model/testing';
import { cardsInPage, portSizes } from './cameraRules';

describe('the cards in the page', () => {
  const near = buildPlacement('p-near', 'near', { x: 100, y: 100, w: 200, h: 150 });
  const edge = buildPlacement('p-edge', 'edge', { x: 1000, y: 100, w: 200, h: 150 });
  const far = buildPlacement('p-far', 'far', { x: 5000, y: 5000, w: 200, h: 150 });
  const region = { left: 0, top: 0, right: 1000, bottom: 800 };

  it.each([
    { name: 'those meeting the region, touching its edge included', held: [], inPage: ['p-near', 'p-edge'] },
    { name: 'a card held far away by a gesture or edit', held: ['p-far', undefined], inPage: ['p-near', 'p-edge', 'p-far'] },
  ])('are $name', ({ held, inPage }) => {
    expect([...cardsInPage([near, edge, far], region, held)].sort()).toEqual(inPage.sort());
  });
});

describe('the port and control sizes at a zoom', () => {
  it('keep their screen size: twice the board units at half the zoom', () => {
    const at = (zoom: number) => new Map(portSizes(zoom));
    expect(at(1).get('--port-size')).toBe('44px');
    expect(at(0.5).get('--port-size')).toBe('88px');
    expect(at(0.5).get('--control-scale')).toBe('2');
  });
});
