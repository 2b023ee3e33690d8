import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from './testing/bridgeDouble';

type BridgeModule = typeof import('./bridge');

let double: BridgeDouble | undefined;

async function desktopBridge(): Promise<{ double: BridgeDouble; bridge: BridgeModule }> {
  vi.resetModules();
  double = installBridgeDouble();
  return { double, bridge: await import('./bridge') };
}

async function browserBridge(): Promise<BridgeModule> {
  vi.resetModules();
  return import('./bridge');
}

afterEach(() => {
  double?.uninstall();
  double = undefined;
});

describe('invokeCommand', () => {
  it('sends JSON arguments without undefined members and resolves with the parsed answer', async () => {
    const { double, bridge } = await desktopBridge();
    double.handle('export_archive', () => true);
    await expect(bridge.invokeCommand('export_archive', { document: { version: 1 }, projectRoot: undefined })).resolves.toBe(true);
    expect(double.calls[0]?.args).toEqual({ document: { version: 1 } });
    expect(Object.keys(double.calls[0]?.args as object)).toEqual(['document']);
  });

  it('keeps raw bytes as array buffers both ways and passes headers', async () => {
    const { double, bridge } = await desktopBridge();
    double.handle('append_wave_upload', () => null);
    double.handle('read_original', () => new Uint8Array([7, 8, 9]));
    await bridge.invokeCommand('append_wave_upload', new Uint8Array([1, 2, 3]).buffer, { headers: { 'mivora-upload': 'u-1' } });
    const sent = double.calls[0];
    expect(sent?.args).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(sent?.args as ArrayBuffer)]).toEqual([1, 2, 3]);
    expect(sent?.headers).toEqual({ 'mivora-upload': 'u-1' });

    const answer = await bridge.invokeCommand<ArrayBuffer>('read_original', { hash: 'h' });
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer)]).toEqual([7, 8, 9]);
  });

  it('rejects with the native failure text unchanged', async () => {
    const { double, bridge } = await desktopBridge();
    double.handle('load_workspace', () => {
      throw 'Workspace window required';
    });
    await expect(bridge.invokeCommand('load_workspace')).rejects.toBe('Workspace window required');
    await expect(bridge.invokeCommand('no_such_command')).rejects.toBe('command no_such_command not found');
  });

  it('refuses without a window shell instead of throwing', async () => {
    const bridge = await browserBridge();
    expect(bridge.isDesktopShell()).toBe(false);
    await expect(bridge.invokeCommand('load_workspace')).rejects.toBeInstanceOf(Error);
    await expect(bridge.listenEvent('workspace-close-requested', () => undefined)).rejects.toBeInstanceOf(Error);
  });
});

describe('listenEvent', () => {
  it('subscribes for every target, delivers payloads and unsubscribes by subscription id', async () => {
    const { double, bridge } = await desktopBridge();
    const payloads: unknown[] = [];
    const unsubscribe = await bridge.listenEvent('workspace-close-requested', (event) => payloads.push(event.payload));

    const listen = double.callsTo('plugin:event|listen')[0]?.args as Record<string, unknown>;
    expect(listen).toMatchObject({ event: 'workspace-close-requested', target: { kind: 'Any' } });
    expect(typeof listen.handler).toBe('number');

    double.emit('workspace-close-requested', 'update');
    double.emit('workspace-close-requested', null);
    double.emit('workspace-update-download', true);
    expect(payloads).toEqual(['update', null]);

    await unsubscribe();
    expect(double.callsTo('plugin:event|unlisten')[0]?.args).toEqual({ event: 'workspace-close-requested', eventId: 1 });
    double.emit('workspace-close-requested', null);
    expect(payloads).toEqual(['update', null]);
    expect(double.listenerCount('workspace-close-requested')).toBe(0);
  });

  it('rejects when the window shell refuses the subscription', async () => {
    const { double, bridge } = await desktopBridge();
    double.handle('plugin:event|listen', () => {
      throw 'event.listen not allowed on window "quick-capture"';
    });
    await expect(bridge.listenEvent('workspace-capture-ready', () => undefined)).rejects.toBe(
      'event.listen not allowed on window "quick-capture"',
    );
  });

  it('stops delivering even when the unsubscription itself fails', async () => {
    const { double, bridge } = await desktopBridge();
    const handler = vi.fn();
    const unsubscribe = await bridge.listenEvent('workspace-backup-requested', handler);
    double.handle('plugin:event|unlisten', () => {
      throw 'unlisten failed';
    });
    await expect(unsubscribe()).rejects.toBe('unlisten failed');
    double.emit('workspace-backup-requested', null);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('failure texts', () => {
  it.each([
    ['Error: boom', 'boom'],
    ['ERROR:   spaced out  ', 'spaced out'],
    ['error:x', 'x'],
    ['Errors happen', 'Errors happen'],
    ['Stop. Error: inside', 'Stop. Error: inside'],
    ['  Choose a file up to 64 MiB ', 'Choose a file up to 64 MiB'],
  ])('failureText(%j) is %j', async (rejection, shown) => {
    const bridge = await browserBridge();
    expect(bridge.failureText(rejection)).toBe(shown);
  });

  it('strips the word only from plain errors raised in the page', async () => {
    const bridge = await browserBridge();
    expect(bridge.failureText(new Error('Workspace is busy'))).toBe('Workspace is busy');
    expect(bridge.failureText(new TypeError('x is undefined'))).toBe('TypeError: x is undefined');
    expect(bridge.failureText(Object.create(null))).toBe('[object Object]');
  });

  it('shows native failures as sent and page failures after "Error: "', async () => {
    const bridge = await browserBridge();
    expect(bridge.rejectionText('Error: as sent by native code')).toBe('Error: as sent by native code');
    expect(bridge.rejectionText(new Error('Workspace is busy'))).toBe('Error: Workspace is busy');
    expect(bridge.rejectionText(new TypeError('x is undefined'))).toBe('Error: x is undefined');
  });
});

describe('mediaUrl', () => {
  it('has no URL outside the window shell or for types that are not streamed', async () => {
    expect((await browserBridge()).mediaUrl('a'.repeat(64), 'video/mp4')).toBeUndefined();
    const { bridge } = await desktopBridge();
    expect(bridge.mediaUrl('a'.repeat(64), 'image/png')).toBeUndefined();
    expect(bridge.mediaUrl('a'.repeat(64), 'application/pdf')).toBeUndefined();
  });
});
