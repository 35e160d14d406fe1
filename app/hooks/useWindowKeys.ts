import { useEffect } from 'react';

import { windowKeyHandler } from '../services/windowControls';

/** Installs the shell's window keys (F11, Escape) on the document for the component's life. */
export function useWindowKeys(): void {
  useEffect(() => {
    if (typeof document === 'undefined') return undefined;
    const onKeyDown = (event: KeyboardEvent): void => {
      windowKeyHandler(event);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);
}
