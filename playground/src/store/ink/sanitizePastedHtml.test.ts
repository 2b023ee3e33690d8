import { describe, expect, it } from 'vitest';
import { sanitizePastedHtml } from './sanitizePastedHtml';

describe('pasted HTML is cleaned before the editor reads it', () => {
  it.each([
    ['script and its text go', '<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
    ['images, frames and media go whole', '<p>x<img src="y.png" onerror="z()"><iframe src="https://e.org"></iframe><video><source src="v"></video></p>', '<p>x</p>'],
    ['styles, links and meta go', '<style>p{}</style><link rel="stylesheet" href="a"><meta charset="x"><p>t</p>', '<p>t</p>'],
    ['svg and math go with their content', '<p>a<svg><a href="https://e.org">s</a></svg><math><mi>x</mi></math>b</p>', '<p>ab</p>'],
    ['a nested template goes', '<div><template><p>hidden</p></template>seen</div>', '<div>seen</div>'],
    ['tables keep their text, unwrapped', '<table><tr><td>one</td><td><b>two</b></td></tr></table>', 'one<b>two</b>'],
    ['unknown elements are unwrapped', '<section><article><h4>Deep</h4></article></section>', 'Deep'],
    ['event handlers and classes are removed', '<p class="c" onclick="x()" id="i">t</p>', '<p>t</p>'],
    ['plain formatting styles stay', '<span style="font-weight: bold; color: red; font-style: italic">t</span>', '<span style="font-weight: bold; font-style: italic">t</span>'],
    ['styles with other characters are dropped', '<span style="font-weight: expression(alert(1)); text-decoration: url(x)">t</span>', '<span>t</span>'],
    ['safe links keep address and title', '<a href="https://e.org/a" title="T" target="_blank">l</a>', '<a href="https://e.org/a" title="T">l</a>'],
    ['unsafe links lose their address', '<a href="javascript:alert(1)">l</a><a href="data:text/html,x">m</a><a href="https://u@e.org">n</a>', '<a>l</a><a>m</a><a>n</a>'],
    ['ordered lists keep a plain start', '<ol start="3"><li>x</li></ol><ol start="-1"><li>y</li></ol><ol start="1234567890"><li>z</li></ol>', '<ol start="3"><li>x</li></ol><ol><li>y</li></ol><ol><li>z</li></ol>'],
    ['ordinary formatting stays as it is', '<h2>H</h2><p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <code>c</code><br></p><ul><li>x</li></ul><blockquote>q</blockquote>', '<h2>H</h2><p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <code>c</code><br></p><ul><li>x</li></ul><blockquote>q</blockquote>'],
  ])('%s', (_name, html, cleaned) => {
    expect(sanitizePastedHtml(html)).toBe(cleaned);
  });

  it('cuts a link title to 254 characters', () => {
    const cleaned = sanitizePastedHtml(`<a href="https://e.org" title="${'t'.repeat(300)}">l</a>`);
    expect(cleaned).toBe(`<a href="https://e.org" title="${'t'.repeat(254)}">l</a>`);
  });
});
