// A picture pasted from the system clipboard. The web view hands a paste
// event on the board no picture that another program copied: its transfer
// data stays empty, and the picture only ever lands in editable content, as
// an image element. So as the paste key goes down on the board, the focus
// moves into a hidden editable box; the paste lands there, and what landed
// is drawn into a PNG file, the one way to its bytes the page's security
// policy leaves open.

export const PASTED_PICTURE_NAME = 'Pasted image.png';
const PASTED_PICTURE_TYPE = 'image/png';

/** What a paste key check reads of a key event. */
export interface PasteKey {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly isComposing: boolean;
}

/** Ctrl+V, or Command+V, with or without Shift. */
export function isPasteKey(event: PasteKey): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.isComposing && event.key.toLowerCase() === 'v';
}

/** The address of the first picture that landed in the box, if one did. */
export function landedPicture(box: ParentNode): string | undefined {
  const image = box.querySelector('img');
  return image === null || image.src === '' ? undefined : image.src;
}

/** The picture at the address as a PNG file; nothing when it cannot be drawn. */
export async function pictureFile(address: string): Promise<File | undefined> {
  const image = new Image();
  image.src = address;
  try {
    await image.decode();
  } catch {
    return undefined;
  }
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  if (context === null || canvas.width === 0 || canvas.height === 0) return undefined;
  context.drawImage(image, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, PASTED_PICTURE_TYPE));
  return blob === null ? undefined : new File([blob], PASTED_PICTURE_NAME, { type: PASTED_PICTURE_TYPE });
}
