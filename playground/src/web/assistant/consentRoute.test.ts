// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { connectRequestFromHash } from './consentRoute';

describe('connectRequestFromHash', () => {
  it.each([
    ['', null],
    ['#', null],
    ['#board=1', null],
    ['#connect-mcp=%7B%22a%22%3A1%7D', '{"a":1}'],
    ['#x=1&connect-mcp=%7B%7D&y=2', '{}'],
    ['connect-mcp=%7B%7D', '{}'],
    ['#connect-mcp=', ''],
    ['#connect-mcp', ''],
    ['#connect-mcp-other=1', null],
  ])('reads %j as %j', (hash, request) => {
    expect(connectRequestFromHash(hash)).toBe(request);
  });
});
