// Pasted HTML comes from any page or program. Before the editor parses it,
// everything that could load, run or style beyond the marks we keep goes:
// active and embedded elements with their content, unknown elements (their
// text stays), and every attribute but a few plain formatting styles and
// safe link addresses.

import { isSafeLinkHref } from '../../model/richText';

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';
const DROPPED_WITH_CONTENT = new Set([
  'audio', 'embed', 'iframe', 'img', 'link', 'math', 'meta', 'object',
  'picture', 'script', 'source', 'style', 'svg', 'template', 'video',
]);
const KEPT_ELEMENTS = new Set([
  'a', 'b', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'i',
  'li', 'ol', 'p', 'pre', 's', 'span', 'strike', 'strong', 'u', 'ul',
]);
const KEPT_STYLES = ['font-weight', 'font-style', 'text-decoration', 'text-decoration-line'];
const PLAIN_STYLE_VALUE = /^[A-Za-z0-9 -]+$/;
const LIST_START = /^[0-9]{1,9}$/;
const LINK_TITLE_MAX_CHARS = 254;

function keptStyle(element: HTMLElement): string[] {
  return KEPT_STYLES.flatMap((property) => {
    const value = element.style.getPropertyValue(property);
    return value !== '' && PLAIN_STYLE_VALUE.test(value) ? [`${property}: ${value}`] : [];
  });
}

function cleanAttributes(element: HTMLElement): void {
  const styles = keptStyle(element);
  const href = element.getAttribute('href');
  const title = element.getAttribute('title');
  const start = element.getAttribute('start');
  for (const name of element.getAttributeNames()) element.removeAttribute(name);
  if (styles.length > 0) element.setAttribute('style', styles.join('; '));
  const tag = element.localName;
  if (tag === 'a' && isSafeLinkHref(href)) element.setAttribute('href', href);
  if (tag === 'a' && title !== null) element.setAttribute('title', title.slice(0, LINK_TITLE_MAX_CHARS));
  if (tag === 'ol' && start !== null && LIST_START.test(start)) element.setAttribute('start', start);
}

/** Parents before children; the element is already cleaned or unwrapped when its children come up. */
function cleanElement(element: Element, pending: Element[]): void {
  const tag = element.localName;
  if (element.namespaceURI !== HTML_NAMESPACE || DROPPED_WITH_CONTENT.has(tag)) {
    element.remove();
    return;
  }
  pending.push(...[...element.children].reverse());
  if (KEPT_ELEMENTS.has(tag)) cleanAttributes(element as HTMLElement);
  else element.replaceWith(...element.childNodes);
}

function cleanTree(root: ParentNode): void {
  const pending = [...root.children].reverse();
  for (let element = pending.pop(); element !== undefined; element = pending.pop()) cleanElement(element, pending);
}

/** The pasted HTML with only the elements, styles and links the editor may read. */
export function sanitizePastedHtml(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  cleanTree(template.content);
  return template.innerHTML;
}
