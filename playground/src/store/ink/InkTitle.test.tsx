import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InkTitle, TITLE_MAX_CHARS } from './InkTitle';

afterEach(cleanup);

describe('the one-line title', () => {
  it('turns line breaks into spaces and cuts the text before reporting it', () => {
    const onChange = vi.fn();
    render(<InkTitle value="" label="Writing title" onChange={onChange} />);
    const title = screen.getByLabelText('Writing title');
    title.textContent = `one\r\ntwo\nthree${'x'.repeat(TITLE_MAX_CHARS)}`;
    fireEvent.input(title);
    const reported = onChange.mock.calls.at(-1)?.[0] as string;
    expect(reported.startsWith('one two three')).toBe(true);
    expect(reported).toHaveLength(TITLE_MAX_CHARS);
    expect(title.textContent).toBe(reported);
  });

  it('ends the edit on Enter and refuses the focus when read-only', () => {
    const onEnd = vi.fn();
    const onBegin = vi.fn();
    const { rerender } = render(<InkTitle value="T" label="Writing title" onBegin={onBegin} onEnd={onEnd} />);
    const title = screen.getByLabelText('Writing title');
    act(() => title.focus());
    expect(onBegin).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(title, { key: 'Enter' });
    expect(onEnd).toHaveBeenCalledTimes(1);
    rerender(<InkTitle value="T" label="Writing title" readOnly onBegin={onBegin} />);
    act(() => title.focus());
    expect(document.activeElement).not.toBe(title);
    expect(onBegin).toHaveBeenCalledTimes(1);
  });
});
