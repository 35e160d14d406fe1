/**
 * Wraps `load` so that only the newest call's outcome counts: when a newer call has
 * started meanwhile, an older call's result or failure is dropped silently (it resolves
 * with nothing). The newest call's failure rejects; its result goes to `apply`.
 */
export function latestOnly<T>(load: () => Promise<T>, apply: (value: T) => void): () => Promise<void> {
  let newest = 0;
  return async () => {
    newest += 1;
    const mine = newest;
    let value: T;
    try {
      value = await load();
    } catch (failure) {
      if (mine === newest) throw failure;
      return;
    }
    if (mine === newest) apply(value);
  };
}
