// "Board controls": how the canvas is worked with pointer and keyboard.

import { Dialog } from '../controls';

const GUIDE_PARAGRAPHS: readonly string[] = [
  'Scroll to pan. Pinch on the trackpad or use Ctrl + scroll to zoom around the cursor. Space + drag temporarily pans. Select an object, then drag; Shift-click adds to selection. Drag blank space for marquee.',
  'Click a title or a passage and write in place. Hold Space before dragging, or choose Hand, to pan over any material without editing it. Select text for formatting, or use normal keyboard shortcuts. Drag a material edge to move it. Reuse creates another placement of the same content; writing stays shared.',
  'Resize with the selected corner. Placement properties contains numeric alternatives. Adjust rotation numerically. Select two items to connect, or several to align/stack. Expand a pile with its count button. To make a stack, hold one block over the middle of another until “Release to stack” appears, then release. Alt skips stacking. The count opens its contents; Dissolve spreads overlapping members out on the board. Drag the + connector onto another block, or onto blank space to create a linked note. You can also click + and then the destination. Undo and redo cover commands.',
  'Open the chevron beside the board name and choose New nested board. Use Back to the parent board when you want to return. Use Add section in the bottom toolbar to place a freeform area. Drag its header to move the cards and columns completely inside it. Use Add column to stack cards in order. The insertion line shows where a card will land.',
  'Keyboard: N new note · F fit · Enter open · arrows move · Shift+arrows move 10 · Ctrl D reuse · Ctrl Z undo. Text fields retain native shortcuts.',
  'Mobile starts in a reading list. View canvas explores the same material. Choose Pan to navigate without moving notes.',
];

const SAVED_ON_DESKTOP = 'Your workspace saves on this computer, including when you work offline.';
const SAVED_IN_BROWSER = 'The example board saves in this browser. Export a copy before clearing browser data.';

export function InteractionGuide({ desktop, onClose }: { readonly desktop: boolean; readonly onClose: () => void }) {
  return (
    <Dialog title="Board controls" onClose={onClose}>
      <div className="help-body">
        {[...GUIDE_PARAGRAPHS, desktop ? SAVED_ON_DESKTOP : SAVED_IN_BROWSER].map((text) => (
          <p key={text}>{text}</p>
        ))}
      </div>
    </Dialog>
  );
}
