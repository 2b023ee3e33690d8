import { createContext, type ReactNode } from 'react';

/**
 * The inline recording status that material dialogs show in their header. The
 * voice capture provider, which knows whether a take is running, supplies it;
 * without a provider the header shows nothing there.
 */
export const MaterialDialogStatus = createContext<ReactNode>(null);
