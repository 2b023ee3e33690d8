// The one set of editor extensions. The editor and the Markdown converter are
// built on the same set, so that Markdown read back from the converter gives
// exactly the nodes and marks the editor itself can produce and the stored
// rich-text value allows.

import type { AnyExtension } from '@tiptap/core';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import StarterKit from '@tiptap/starter-kit';
import { isSafeLinkHref } from '../../model/richText';

export const MARKDOWN_INDENTATION = { style: 'space', size: 2 } as const;

export function inkExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      codeBlock: false,
      horizontalRule: false,
      link: {
        openOnClick: false,
        defaultProtocol: 'https',
        // Only what the stored value keeps may become a link at all, so a
        // pasted or typed address never shows as a link that saving drops.
        isAllowedUri: (url) => isSafeLinkHref(url),
      },
    }),
    TaskList,
    TaskItem.configure({ nested: true }),
  ];
}
