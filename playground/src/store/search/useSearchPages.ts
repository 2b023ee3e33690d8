// The search dialog's native paging: one debounced request per query, answers
// tied to the request that asked, and "Show more" that pages natively when the
// index has more and reveals more local results when it does not.
import { useEffect, useRef, useState } from 'react';
import { LOCAL_RESULTS_STEP, type NativeSearchPage } from './searchResults';

export type SearchFunction = (query: string, inbox: boolean, cursor?: string) => Promise<NativeSearchPage>;

export const SEARCH_DEBOUNCE_MS = 120;

interface PageResult {
  readonly key: string;
  readonly page?: NativeSearchPage;
  readonly busy: boolean;
  readonly failed: boolean;
}

export interface SearchPages {
  /** The native page of the current query, absent before its answer or without native search. */
  readonly page: NativeSearchPage | undefined;
  readonly busy: boolean;
  readonly failed: boolean;
  /** How many local results show. */
  readonly visible: number;
  readonly showMore: () => void;
}

/** The hook's key: empty when nothing is to be asked. */
export function searchKey(search: SearchFunction | undefined, query: string, inbox: boolean, version: number): string {
  const trimmed = query.trim();
  return search === undefined || trimmed === '' ? '' : JSON.stringify([trimmed, inbox, version]);
}

export function useSearchPages(search: SearchFunction | undefined, query: string, inbox: boolean, version: number): SearchPages {
  const key = searchKey(search, query, inbox, version);
  const [result, setResult] = useState<PageResult | undefined>(undefined);
  const [visible, setVisible] = useState(LOCAL_RESULTS_STEP);
  const requestRef = useRef(0);
  const pagingRef = useRef(false);
  const searchRef = useRef(search);
  searchRef.current = search;
  const trimmed = query.trim();

  useEffect(() => {
    setVisible(LOCAL_RESULTS_STEP);
  }, [trimmed, inbox]);

  useEffect(() => {
    requestRef.current += 1;
    pagingRef.current = false;
    const request = requestRef.current;
    const run = searchRef.current;
    if (key === '' || run === undefined) return undefined;
    const timer = setTimeout(() => {
      setResult({ key, busy: true, failed: false });
      run(trimmed, inbox).then(
        (page) => {
          if (requestRef.current === request) setResult({ key, page, busy: false, failed: false });
        },
        () => {
          if (requestRef.current === request) setResult({ key, busy: false, failed: true });
        },
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [key]);

  const current = result?.key === key ? result : undefined;
  const page = current?.page;
  const busy = key !== '' && (current === undefined || current.busy);

  const showMore = () => {
    const run = searchRef.current;
    const cursor = page?.next_cursor ?? null;
    if (run === undefined || page === undefined || cursor === null) {
      setVisible((shown) => shown + LOCAL_RESULTS_STEP);
      return;
    }
    if (pagingRef.current) return;
    pagingRef.current = true;
    const request = requestRef.current;
    const stillCurrent = () => requestRef.current === request;
    setResult({ key, page, busy: true, failed: false });
    run(trimmed, inbox, cursor).then(
      (next) => {
        if (!stillCurrent()) return;
        pagingRef.current = false;
        const merged: NativeSearchPage = {
          hits: [...page.hits, ...next.hits],
          next_cursor: next.next_cursor,
          ...(page.pdf === undefined ? {} : { pdf: page.pdf }),
        };
        setResult({ key, page: merged, busy: false, failed: false });
      },
      () => {
        if (!stillCurrent()) return;
        run(trimmed, inbox).then(
          (first) => {
            if (!stillCurrent()) return;
            pagingRef.current = false;
            setResult({ key, page: first, busy: false, failed: false });
          },
          () => {
            if (!stillCurrent()) return;
            pagingRef.current = false;
            setResult({ key, busy: false, failed: true });
          },
        );
      },
    );
  };

  return { page, busy, failed: current?.failed ?? false, visible, showMore };
}
