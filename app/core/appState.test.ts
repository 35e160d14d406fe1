import { describe, expect, it } from 'vitest';

import { INITIAL_STATE, appReducer, persistedPart } from './appState';

describe('appReducer', () => {
  it('merges SET_PREFS into the preferences, keeping the other fields and dropping bad ones', () => {
    const s1 = appReducer(INITIAL_STATE, { type: 'SET_PREFS', prefs: { vpnAuto: 'always' } });
    expect(s1.prefs).toEqual({ vpnAuto: 'always', statusBadge: true });
    const s2 = appReducer(s1, {
      type: 'SET_PREFS',
      prefs: { statusBadge: false, vpnAuto: 'sometimes' as never },
    });
    expect(s2.prefs).toEqual({ vpnAuto: 'always', statusBadge: false });
    expect(persistedPart(s2)).toEqual({ logged: false, prefs: s2.prefs });
  });

  it.each([
    ['saved prefs', { logged: true, prefs: { vpnAuto: 'never' } }, true, 'never'],
    ['nothing saved', null, false, 'ask'],
    ['garbage', { prefs: 'x', logged: 'yes' }, false, 'ask'],
  ])('hydrates from %s', (_, saved, logged, vpnAuto) => {
    const s = appReducer(INITIAL_STATE, { type: 'HYDRATE', saved });
    expect(s.hydrated).toBe(true);
    expect(s.logged).toBe(logged);
    expect(s.prefs.vpnAuto).toBe(vpnAuto);
  });

  it('shows a toast with kind ok by default, and only its own TOAST_DONE clears it', () => {
    const s1 = appReducer(INITIAL_STATE, { type: 'TOAST', message: 'a' });
    expect(s1.toast).toEqual({ id: 1, message: 'a', kind: 'ok' });
    const s2 = appReducer(s1, { type: 'TOAST', message: 'b', kind: 'err' });
    expect(appReducer(s2, { type: 'TOAST_DONE', id: 1 }).toast?.message).toBe('b');
    expect(appReducer(s2, { type: 'TOAST_DONE', id: 2 }).toast).toBeNull();
  });
});
