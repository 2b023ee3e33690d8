// Writes url_cases.json beside this script: each input (with its base, when
// it has one) as Node's URL reads it, the reference for the native parser.
// Run it again only to add cases: node tests/vectors/url/generate_url_cases.mjs
import { writeFileSync } from 'node:fs';

const ABSOLUTE = [
  // IPv4 number forms
  'http://127.0.0.1/', 'http://2130706433/', 'http://0x7f000001/', 'http://017700000001/',
  'http://0x7f.1/', 'http://127.1/', 'http://127.0.1/', 'http://0177.0.0.1/', 'http://0x7F.0X0.0.01/',
  'http://10.0.0.1./', 'http://1.2.3.4.5/', 'http://256.0.0.1/', 'http://1.2.3.256/', 'http://1.2.65536/',
  'http://4294967295/', 'http://4294967296/', 'http://0x100000000/', 'http://08/', 'http://09.1.1.1/',
  'http://0x/', 'http://0x.0x.0/', 'http://1..2/', 'http://a.1/', 'http://1.a/', 'http://a.0x1/',
  'http://a.09/', 'http://example.1a/', 'http://%31%32%37.0.0.1/', 'http://１２７.0.0.1/',
  'http://0/', 'http://.1/', 'http://1.2.3.4../',
  // IPv6
  'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[::]/', 'http://[1::]/', 'http://[1:0:0:2::3:0]/',
  'http://[2001:db8:0:0:1:0:0:1]/', 'http://[::ffff:127.0.0.1]/', 'http://[::ffff:7f00:1]/',
  'http://[64:ff9b::10.0.0.1]/', 'http://[::127.0.0.1]/', 'http://[fe80::1%25eth0]/', 'http://[::1:2:3:4:5:6:7]/',
  'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1:2:3:4:5:6:7::]/', 'http://[:1]/',
  'http://[1:]/', 'http://[1:::2]/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/',
  'http://[::256.2.3.4]/', 'http://[ABCD::EF]/', 'http://[0:0:1:0:0:0:0:0]/', 'http://[1:0:0:0:1:0:0:0]/',
  'http://[::1/', 'http://[::1]x/', 'http://[12345::]/', 'http://[2002:a00:1::]/',
  // Domains, percent-decoding and international names
  'http://EXAMPLE.com/', 'http://ex%41mple.com/', 'http://ex%2Eample.com/', 'http://bücher.example/',
  'http://xn--bcher-kva.example/', 'http://ß.de/', 'http://faß.de/', 'http://ＥＸＡＭＰＬＥ.com/', 'http://a\u3002b.com/',
  'http://xn--a.com/', 'http://a_b.example/', 'http://-a.example/', 'http://a-.example/', 'http://ab--c.example/',
  'http://a..b/', 'http://example.com./', 'http://printer.local./', 'http://%/', 'http://a%20b/',
  'http://a<b/', 'http://a^b/', 'http://a|b/', 'http://a%00b/', 'http://%zz/', 'http://%ff/',
  'http://\u200d.com/', 'http://a\u200db.com/', 'http://\u0627\u0644\u0639\u0631\u0628\u064a\u0629.example/',
  'http://a.b\u0301.c/', 'http://\u2488.com/', 'http://www.ﬀ.com/', 'http://x\u00adx.com/',
  'http://münchen.localhost/', 'http://localhost/', 'http://xn--/', 'http://xn--ls8h.la/',
  // Authority, credentials and ports
  'http://user@example.com/', 'http://user:pass@example.com/', 'http://:pass@example.com/',
  'http://@example.com/', 'http://a@b@example.com/', 'http://u:p:q@example.com/', 'http://u%40v@example.com/',
  'http://us er@example.com/', 'https://example.com:443/', 'https://example.com:0443/', 'http://example.com:80/',
  'https://example.com:8443/', 'http://example.com:/', 'http://example.com:65535/', 'http://example.com:65536/',
  'http://example.com:8a/', 'http://:80/', 'http:///x', 'http://', 'http:example.com/a', 'http:\\\\example.com\\a\\b',
  'https://example.com:443\\x', 'ws://example.com:80/', 'wss://example.com:443/', 'ftp://example.com:21/',
  'http://@/', 'http://a:b@/',
  // Paths, queries and fragments
  'http://example.com/a/./b/../c', 'http://example.com/a/%2e/b/%2E%2e/c', 'http://example.com/..',
  'http://example.com/a b', 'http://example.com/a"b<c>d`e{f}g', 'http://example.com/ä', 'http://example.com/?a b\'c',
  'http://example.com/#a b`c', 'http://example.com/a?b#c?d#e', 'http://example.com/%zz', 'http://example.com/a\\b',
  'http://example.com', 'HTTP://EXAMPLE.COM/Path', '  http://example.com/ \n', 'ht\ttp://exa\nmple.com/p\ra',
  'http://example.com/\u0001', 'http://example.com/?\u00e9', 'http://example.com/a^b|c',
  // Other schemes
  'ftp://example.com/x', 'data:image/png;base64,AAAA', 'mailto:someone@example.com', 'javascript:alert(1)',
  'file:///etc/passwd', 'file://localhost/etc', 'file://host/share', 'file:c:\\dir', 'file:///C|/x',
  'sc://host/path', 'sc://Host:1/', 'sc://ho%20st/', 'sc://ho st/', 'sc:/path', 'sc:opaque path?q#f',
  'sc://[::1]/', 'sc://@/', 'about:blank', 'blob:https://example.com/id', '1http://example.com/', 'a+b-c.d:x',
  'not a url', '', '//example.com/', '/path', 'ﬀ://x',
];

const BASE = 'https://news.example.com/dir/page.html?q=1#top';
const RELATIVE = [
  '/other', 'other', '../up', '../../../../up', './', '?x=1', '#frag', '//cdn.example.org/img.png',
  '\\\\cdn.example.org\\img.png', 'https:img.png', 'https:/img.png', 'http:img.png', 'https://10.1.2.3/',
  'http://2130706433/x', '//[::1]/', '', ' /spaced ', 'img.png?size=2', 'data:text/plain,x', 'HTTPS://other.example/',
  '/%2e%2e/x', '//user@other.example/', 'ftp://x.example/', '///three', 'mailto:x', '.', '..',
];

function read(input, base) {
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    return { href: url.href, hostname: url.hostname };
  } catch {
    return { href: null, hostname: null };
  }
}

const cases = [
  ...ABSOLUTE.map((input) => ({ input, ...read(input) })),
  ...RELATIVE.map((input) => ({ input, base: BASE, ...read(input, BASE) })),
  { input: '#x', base: 'mailto:a@b', ...read('#x', 'mailto:a@b') },
  { input: 'y', base: 'mailto:a@b', ...read('y', 'mailto:a@b') },
  { input: 'c:\\x', base: 'file:///C:/dir/f', ...read('c:\\x', 'file:///C:/dir/f') },
  { input: '..', base: 'file:///C:/', ...read('..', 'file:///C:/') },
  { input: '/x', base: 'file:///C:/dir/f', ...read('/x', 'file:///C:/dir/f') },
  { input: 'g', base: 'sc://h/a/b', ...read('g', 'sc://h/a/b') },
];

const target = new URL('./url_cases.json', import.meta.url);
writeFileSync(target, `${JSON.stringify({ node: process.version, cases }, null, 1)}\n`);
console.log(`${cases.length} cases written to ${target.pathname}`);
