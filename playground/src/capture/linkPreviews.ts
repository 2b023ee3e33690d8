// Link previews of web sources: fetched by the program on request (the source
// reader's "Fetch preview") or, with the user's consent, automatically for
// every new link. A preview changes the document without an undo step, so
// the flow only hands the window a `linkPreview` command; the reducer keeps a
// title the user changed and never lets a failure replace a good preview.

import type { Id } from '../model/document';
import type { LinkPreview, Material } from '../model/material';
import type { LinkPreviewCommand } from '../model/materialCommands';

export const OFFLINE_TEXT = 'You’re offline. The link is saved.';

/** The fields of a preview as the program answers them; absent ones are null. */
export interface FetchedPreview {
  /** Absent when the page has none, so a bookmark keeps its own title. */
  readonly title?: string;
  readonly site?: string;
  readonly description?: string;
  readonly imageUrl?: string;
  readonly imageHash?: string;
}

export interface LinkPreviewHost {
  /** Inside the desktop window shell only. */
  readonly desktop: () => boolean;
  /** The material as the document holds it now, or nothing when it is gone or in the Trash. */
  readonly liveMaterial: (id: Id) => Material | undefined;
  /** The stored preference, read anew for every automatic preview. */
  readonly automaticPreviews: () => boolean;
  readonly offline: () => boolean;
  readonly fetchPreview: (url: string) => Promise<unknown>;
  /** Applies the command without an undo step. */
  readonly applyPreview: (command: LinkPreviewCommand) => void;
}

function optionalText(record: Record<string, unknown>, key: string): string | undefined {
  const value = record[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** The program's answer, or nothing when it is not a preview. */
export function readFetchedPreview(answer: unknown): FetchedPreview | undefined {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const record = answer as Record<string, unknown>;
  const title = optionalText(record, 'title');
  const site = optionalText(record, 'site');
  const description = optionalText(record, 'description');
  const imageUrl = optionalText(record, 'imageUrl');
  const imageHash = optionalText(record, 'imageHash');
  return {
    ...(title === undefined ? {} : { title }),
    ...(site === undefined ? {} : { site }),
    ...(description === undefined ? {} : { description }),
    ...(imageUrl === undefined ? {} : { imageUrl }),
    // A stored image means nothing without the address it came from.
    ...(imageHash === undefined || imageUrl === undefined ? {} : { imageHash }),
  };
}

/** The host name a bookmark is titled with until its preview arrives. */
export function hostTitle(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return '';
  }
}

export function readyPreviewCommand(id: Id, url: string, fetched: FetchedPreview): LinkPreviewCommand {
  const preview: LinkPreview = {
    url,
    status: 'ready',
    ...(fetched.site === undefined ? {} : { site: fetched.site }),
    ...(fetched.description === undefined ? {} : { description: fetched.description }),
    ...(fetched.imageUrl === undefined ? {} : { imageUrl: fetched.imageUrl }),
  };
  return {
    type: 'linkPreview',
    id,
    defaultTitle: hostTitle(url),
    ...(fetched.title === undefined ? {} : { title: fetched.title }),
    preview,
    ...(fetched.imageHash === undefined ? {} : { previewHash: fetched.imageHash }),
  };
}

export function unavailablePreviewCommand(id: Id, url: string): LinkPreviewCommand {
  return { type: 'linkPreview', id, preview: { url, status: 'unavailable' } };
}

/** An answer that is not a preview fails like a refused fetch. */
const UNREADABLE_PREVIEW = 'The link preview could not be read.';

export class LinkPreviewFlow {
  private readonly inFlight = new Set<Id>();
  private queue: Promise<void> = Promise.resolve();

  constructor(private readonly host: LinkPreviewHost) {}

  /**
   * Fetches the material's preview and stores it. The manual form rejects
   * with the failure text the reader shows; the automatic form never rejects.
   */
  async request(material: Material, automatic: boolean): Promise<void> {
    const { url } = material;
    if (!this.host.desktop() || url === undefined) return;
    if (automatic && !this.host.automaticPreviews()) return;
    if (this.host.offline()) {
      if (automatic) return;
      throw new Error(OFFLINE_TEXT);
    }
    if (this.inFlight.has(material.id)) return;
    this.inFlight.add(material.id);
    try {
      const fetched = readFetchedPreview(await this.host.fetchPreview(url));
      if (fetched === undefined) throw new Error(UNREADABLE_PREVIEW);
      this.host.applyPreview(readyPreviewCommand(material.id, url, fetched));
    } catch (failure) {
      this.host.applyPreview(unavailablePreviewCommand(material.id, url));
      if (!automatic) throw failure;
    } finally {
      this.inFlight.delete(material.id);
    }
  }

  /**
   * Queues the automatic preview of a new link. Previews run one after
   * another; when its turn comes, one whose material went away, changed its
   * address, or whose preference was turned off meanwhile is skipped.
   */
  queueAutomatic(material: Material): Promise<void> {
    const { url } = material;
    if (!this.host.desktop() || url === undefined || !this.host.automaticPreviews()) return this.queue;
    this.queue = this.queue.then(async () => {
      const live = this.host.liveMaterial(material.id);
      if (live === undefined || live.url !== url || !this.host.automaticPreviews()) return;
      await this.request(live, true).catch(() => undefined);
    });
    return this.queue;
  }
}
