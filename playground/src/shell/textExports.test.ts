import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from './testing/bridgeDouble';

type ExportsModule = typeof import('./textExports');

let double: BridgeDouble;
let exports: ExportsModule;

beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  exports = await import('./textExports');
});

afterEach(() => double.uninstall());

describe('suggested file names', () => {
  it.each([
    ['Field notes', 'Field notes.md'],
    ['', 'Untitled.md'],
    ['   ', 'Untitled.md'],
    [' Draft: 2/3 ', ' Draft: 2/3 .md'],
  ])('a document titled %j is offered as %j', (title, name) => {
    expect(exports.markdownFileName(title)).toBe(name);
  });

  it('a transcript is offered under its title and the chosen extension', () => {
    expect(exports.transcriptFileName('Interview 1', 'vtt')).toBe('Interview 1.vtt');
  });
});

describe('export calls', () => {
  it('send the text unchanged with the suggested name and answer whether a file was written', async () => {
    const text = 'line one\r\n\u0000«two»\n';
    double.handle('export_document_markdown', () => true);
    double.handle('export_transcript_text', () => false);
    await expect(exports.exportDocumentMarkdown('Notes.md', text)).resolves.toBe(true);
    await expect(exports.exportTranscriptText('Talk.srt', text)).resolves.toBe(false);
    expect(double.callsTo('export_document_markdown')[0]?.args).toEqual({ filename: 'Notes.md', text });
    expect(double.callsTo('export_transcript_text')[0]?.args).toEqual({ filename: 'Talk.srt', text });
  });

  it('pass a native failure on as its text', async () => {
    double.handle('export_document_markdown', () => {
      throw 'This text is too large to export.';
    });
    await expect(exports.exportDocumentMarkdown('a.md', 'x')).rejects.toBe('This text is too large to export.');
  });
});
