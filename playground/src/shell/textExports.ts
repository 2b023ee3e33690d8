// Text files the user saves: the page formats the text, native code asks
// where to put it and writes it. Each call answers true when the file was
// written and false when the user cancelled the save dialog.

import { invokeCommand } from './bridge';

export const MARKDOWN_EXPORTED = 'Markdown exported.';
const UNTITLED_DOCUMENT = 'Untitled';

export type TranscriptFormat = 'txt' | 'md' | 'srt' | 'vtt';

/** The suggested name of a transcript: its title, a point and the format's extension. */
export function transcriptFileName(title: string, format: TranscriptFormat): string {
  return `${title}.${format}`;
}

/** The suggested name of a document: its title ("Untitled" when blank) and ".md". */
export function markdownFileName(title: string): string {
  return `${title.trim() === '' ? UNTITLED_DOCUMENT : title}.md`;
}

export function exportTranscriptText(filename: string, text: string): Promise<boolean> {
  return invokeCommand<boolean>('export_transcript_text', { filename, text });
}

export function exportDocumentMarkdown(filename: string, text: string): Promise<boolean> {
  return invokeCommand<boolean>('export_document_markdown', { filename, text });
}

/** The workspace as JSON, saved where the user chooses. */
export function exportWorkspaceJson(filename: string, text: string): Promise<boolean> {
  return invokeCommand<boolean>('export_workspace_json', { filename, text });
}
