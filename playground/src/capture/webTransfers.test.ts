import { describe, expect, it } from 'vitest';
import { imageOriginFromTransfer, normalizeWebUrl, urlFromTransfer } from './webTransfers';

function transfer(data: Record<string, string>) {
  return { getData: (format: string) => data[format] ?? '' };
}

describe('normalizeWebUrl', () => {
  it.each([
    ['  https://example.com/a b', undefined],
    ['https://example.com/path?q=1', 'https://example.com/path?q=1'],
    ['  HTTP://Example.COM  ', 'http://example.com/'],
    ['ftp://example.com/file', undefined],
    ['https://user:secret@example.com/', undefined],
    ['https://user@example.com/', undefined],
    ['https://', undefined],
    ['https://exa mple.com', undefined],
    ['see https://example.com', undefined],
    [`https://example.com/${'a'.repeat(4096 - 20)}`, `https://example.com/${'a'.repeat(4096 - 20)}`],
    [`https://example.com/${'a'.repeat(4096 - 19)}`, undefined],
    ['', undefined],
  ])('%j gives %j', (text, expected) => {
    expect(normalizeWebUrl(text)).toBe(expected);
  });
});

describe('urlFromTransfer', () => {
  it.each([
    [{ 'text/uri-list': '# comment\r\n\r\nhttps://a.example/x\r\nhttps://b.example/' }, 'https://a.example/x'],
    [{ 'text/uri-list': 'ftp://a.example/', 'text/plain': 'https://plain.example/' }, 'https://plain.example/'],
    [{ 'text/plain': 'https://user:pw@plain.example/' }, undefined],
    [{ 'text/plain': 'two words' }, undefined],
    [{}, undefined],
  ])('%j gives %j', (data, expected) => {
    expect(urlFromTransfer(transfer(data))).toBe(expected);
  });
});

describe('imageOriginFromTransfer', () => {
  it('reads a copied web image with its SourceURL header line', () => {
    const html = 'Version:0.9\r\nSourceURL:https://news.example/story\r\n<img src="https://cdn.example/heron.jpg">';
    expect(imageOriginFromTransfer(transfer({ 'text/html': html }))).toEqual({
      imageUrl: 'https://cdn.example/heron.jpg',
      pageUrl: 'https://news.example/story',
    });
  });

  it('prefers the image\'s own page and cleans and cuts its attribution', () => {
    const attribution = `Photo\tby ${'x'.repeat(300)}`;
    const html = `SourceURL:https://ignored.example/\n<img data-source-page="https://page.example/" data-attribution="${attribution}">`;
    const origin = imageOriginFromTransfer(transfer({ 'text/html': html }));
    expect(origin).toEqual({ pageUrl: 'https://page.example/', attribution: `Photo by ${'x'.repeat(191)}` });
    expect(origin?.attribution).toHaveLength(200);
  });

  it.each([
    ['two images', '<img src="https://a.example/1.png"><img src="https://a.example/2.png">'],
    ['no image', '<p>https://a.example/</p>'],
    ['nothing usable', '<img src="javascript:alert(1)" data-attribution=" \t ">'],
    ['too long', `<img src="https://a.example/1.png">${' '.repeat(128_000)}`],
  ])('gives nothing for %s', (_, html) => {
    expect(imageOriginFromTransfer(transfer({ 'text/html': html }))).toBeUndefined();
  });
});
