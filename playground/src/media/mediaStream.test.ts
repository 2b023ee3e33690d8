import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';

let double: BridgeDouble;

beforeEach(() => {
  vi.resetModules();
  double = installBridgeDouble();
});

afterEach(() => double.uninstall());

describe('connectMediaStream', () => {
  const kBase = 'http://127.0.0.1:41234/0123456789abcdef0123456789abcdef/';
  const kHash = 'd'.repeat(64);

  it('gives stream types a URL under the address the program names, once it has answered', async () => {
    double.handle('media_stream_base', () => kBase);
    const { connectMediaStream } = await import('./mediaStream');
    const { mediaUrl } = await import('../shell/bridge');
    expect(mediaUrl(kHash, 'video/mp4')).toBeUndefined();
    await Promise.all([connectMediaStream(), connectMediaStream()]);
    expect(double.callsTo('media_stream_base')).toHaveLength(1);
    expect(mediaUrl(kHash, 'video/mp4')).toBe(kBase + kHash);
    expect(mediaUrl(kHash, 'audio/wav')).toBe(kBase + kHash);
    expect(mediaUrl(kHash, 'application/pdf')).toBeUndefined();
  });

  it('asks again after a refusal', async () => {
    let refuse = true;
    double.handle('media_stream_base', () => {
      if (refuse) throw 'Workspace window required';
      return kBase;
    });
    const { connectMediaStream } = await import('./mediaStream');
    const { mediaUrl } = await import('../shell/bridge');
    await connectMediaStream();
    expect(mediaUrl(kHash, 'audio/mp4')).toBeUndefined();
    refuse = false;
    await connectMediaStream();
    expect(mediaUrl(kHash, 'audio/mp4')).toBe(kBase + kHash);
  });
});
