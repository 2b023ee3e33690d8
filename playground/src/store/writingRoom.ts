// The Markdown file a note or document is exported to from the writing room.

import type { Material } from '../model/material';

/** A title as a Markdown heading's text: the characters Markdown would read as markup escaped. */
function escapedTitle(title: string): string {
  return title.replace(/[\\`*_[\]<>]/g, (character) => `\\${character}`);
}

/** The heading (when titled), a blank line, the text without trailing white space, and one line feed. */
export function documentMarkdown(material: Pick<Material, 'title' | 'body'>): string {
  const title = material.title.trim();
  const heading = title === '' ? '' : `# ${escapedTitle(title)}\n\n`;
  return `${heading}${material.body.trimEnd()}\n`;
}
