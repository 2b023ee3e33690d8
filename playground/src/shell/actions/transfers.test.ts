import { describe, expect, it } from 'vitest';
import { inboxMaterial, readImageOrigin, readTransferLink } from './transfers';

function transfer(formats: Record<string, string>) {
  return { getData: (format: string) => formats[format] ?? '' };
}

describe('captured text', () => {
  it.each([
    ['https://example.org/a?b=1', 'source'],
    ['  http://example.org/  ', 'source'],
    ['https://user:secret@example.org/', 'note'],
    ['ftp://example.org/file', 'note'],
    ['https://example.org/a b', 'note'],
    [`https://example.org/${'a'.repeat(4100)}`, 'note'],
    ['two lines\nhttps://example.org/', 'note'],
  ])('%j becomes a %s', (body, kind) => {
    expect(inboxMaterial({ id: 'm1', body }).kind).toBe(kind);
  });

  it('makes a bookmark named by the host and a note titled by its first line, cut to 80', () => {
    expect(inboxMaterial({ id: 'm1', body: ' https://news.example.org/story ' })).toEqual({
      id: 'm1',
      kind: 'source',
      title: 'news.example.org',
      url: 'https://news.example.org/story',
      body: '',
      role: 'Bookmark',
    });
    const long = `${'x'.repeat(100)}\r\nsecond`;
    expect(inboxMaterial({ id: 'm2', body: long })).toMatchObject({ title: 'x'.repeat(80), body: long, role: 'Inbox note', tone: 'cream' });
  });
});

describe('transfer readers', () => {
  it('takes the first URI-list line that is no comment, else the plain text, when it is a lone link', () => {
    expect(readTransferLink(transfer({ 'text/uri-list': '# from a page\r\nhttps://a.example/\r\nhttps://b.example/' }))).toBe('https://a.example/');
    expect(readTransferLink(transfer({ 'text/plain': ' https://c.example/x ' }))).toBe('https://c.example/x');
    expect(readTransferLink(transfer({ 'text/plain': 'just words' }))).toBeUndefined();
  });

  it('reads the origin of exactly one pasted image, its attribution cleaned and cut', () => {
    const html = `<a href="https://page.example/p"><img src="https://img.example/i.png" alt="Photo\u0007 by A ${'z'.repeat(300)}"></a>`;
    const origin = readImageOrigin(transfer({ 'text/html': html }));
    expect(origin?.imageUrl).toBe('https://img.example/i.png');
    expect(origin?.pageUrl).toBe('https://page.example/p');
    expect(origin?.attribution).toHaveLength(200);
    expect(origin?.attribution?.startsWith('Photo by A')).toBe(true);
    expect(readImageOrigin(transfer({ 'text/html': '<img src="https://a/1.png"><img src="https://a/2.png">' }))).toBeUndefined();
    expect(readImageOrigin(transfer({ 'text/html': `<img src="https://a/1.png">${' '.repeat(128_001)}` }))).toBeUndefined();
  });
});
