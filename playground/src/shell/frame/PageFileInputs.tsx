// The page's hidden file inputs, which the window's file choosers click.

import type { RefObject } from 'react';
import type { FileChoosers } from './controller/fileChoosers';

/** The chosen file, with the input emptied so choosing the same file again still counts. */
function takeFile(input: HTMLInputElement): File | undefined {
  const file = input.files?.[0];
  input.value = '';
  return file;
}

export function PageFileInputs({
  imageRef,
  slotRef,
  choosers,
}: {
  readonly imageRef: RefObject<HTMLInputElement | null>;
  readonly slotRef: RefObject<HTMLInputElement | null>;
  readonly choosers: FileChoosers;
}) {
  return (
    <>
      <input
        ref={imageRef}
        type="file"
        accept="image/*"
        hidden
        aria-label="Choose an image"
        onChange={(event) => choosers.imageChosen(takeFile(event.currentTarget))}
      />
      <input ref={slotRef} type="file" hidden aria-label="Attach to card" onChange={(event) => choosers.slotFileChosen(takeFile(event.currentTarget))} />
    </>
  );
}
