import { describe, expect, it, vi } from 'vitest';

import type { UpdateInfo } from '../core/versions';
import { SITE_HOST } from './serviceConfig';
import {
  canAutoUpdate,
  canDesktopUpdate,
  lookupUpdateBridge,
  needsReinstall,
  runDesktopUpdate,
  runUpdate,
} from './updater';
import {
  NOT_INSTALLABLE_TEXT,
  NO_SELF_UPDATE_TEXT,
  UPDATE_FAILED_TEXT,
  UPDATE_IN_PROGRESS,
  progressStep,
  progressText,
  updateFailureText,
} from './updaterTexts';

const INFO: UpdateInfo = {
  latestVersion: '2.0.91',
  minVersion: null,
  updateAvailable: true,
  updateRequired: false,
  installable: true,
  url: 'https://nuvratv.one/download/NUVRA-2.0.91.exe',
  notes: '',
  requiresReinstall: false,
};

/**
 * A stand-in for the host's bridge object: `invoke` records its calls and, for the install,
 * plays `messages` on the channel it was given before answering with `answer`. Like the host,
 * it only knows the channel through the value the page put into the arguments.
 */
function fakeHost(messages: unknown[], answer: () => Promise<unknown>) {
  const channels = new Map<unknown, (message: unknown) => void>();
  class Channel {
    set onmessage(listener: (message: unknown) => void) {
      channels.set(this, listener);
    }
  }
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd !== 'update_install') throw `Command ${cmd} not found`;
    const deliver = channels.get(args?.onProgress);
    for (const message of messages) deliver?.(message);
    return answer();
  });
  return { invoke, scope: { __NUVRA__: { invoke, Channel } } };
}

async function failureOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (failure) {
    expect(failure).toBeInstanceOf(Error);
    return (failure as Error).message;
  }
  throw new Error('expected a rejection');
}

describe('the texts of the host answers', () => {
  it.each([
    ['sem_atualizacao', 'Ainda não há uma versão mais nova para instalar. Tente de novo daqui a pouco.'],
    ['origem', 'O endereço da atualização não é do NUVRA. Nada foi baixado.'],
    ['rede', 'Não foi possível baixar a atualização. Confira a internet e tente de novo.'],
    ['formato', 'O arquivo baixado não é um instalador do NUVRA. Nada foi instalado.'],
    [
      'assinatura',
      'A atualização baixada não passou na conferência de assinatura e foi descartada — nada foi instalado. Tente de novo mais tarde; se repetir, fale com o suporte.',
    ],
    ['instalador', `Não foi possível abrir o instalador. Tente de novo ou baixe a nova versão em ${SITE_HOST}.`],
    ['ocupado', 'A atualização já está em andamento.'],
    [' rede : detalhe', 'Não foi possível baixar a atualização. Confira a internet e tente de novo.'],
    ['falha', 'Não foi possível atualizar agora. Tente de novo.'],
    ['falha: the loop could not be built', 'Não foi possível atualizar agora. Tente de novo.'],
    ['falha: task could not start: unknown error', UPDATE_FAILED_TEXT],
    ["falha: task panicked: key 'url' not found", UPDATE_FAILED_TEXT],
    ['falha: update_install not allowed', UPDATE_FAILED_TEXT],
    [' falha : unknown', UPDATE_FAILED_TEXT],
    ['falha unknown', NO_SELF_UPDATE_TEXT],
    ['rede: unknown host', 'Não foi possível baixar a atualização. Confira a internet e tente de novo.'],
    ['Command update_install not found', `Esta versão não consegue se atualizar sozinha. Baixe a nova em ${SITE_HOST}.`],
    ['update_install not allowed on this page', NO_SELF_UPDATE_TEXT],
    ['UNKNOWN command', NO_SELF_UPDATE_TEXT],
    ['Rede', UPDATE_FAILED_TEXT],
    ['', UPDATE_FAILED_TEXT],
    ['toString', UPDATE_FAILED_TEXT],
    ['__proto__', UPDATE_FAILED_TEXT],
  ])('%j gives its text', (answer, text) => {
    expect(updateFailureText(answer)).toBe(text);
  });

  it('reads an error object by its message and anything else as no text', () => {
    expect(updateFailureText(new Error('origem'))).toBe(
      'O endereço da atualização não é do NUVRA. Nada foi baixado.',
    );
    expect(updateFailureText(new TypeError('x is not found'))).toBe(NO_SELF_UPDATE_TEXT);
    expect(updateFailureText({ message: 'rede' })).toBe(UPDATE_FAILED_TEXT);
    expect(updateFailureText(undefined)).toBe(UPDATE_FAILED_TEXT);
    expect(UPDATE_IN_PROGRESS).toBe(updateFailureText('ocupado'));
  });

  it('names the site in both manual-download texts', () => {
    expect(NO_SELF_UPDATE_TEXT).toBe(`Esta versão não consegue se atualizar sozinha. Baixe a nova em ${SITE_HOST}.`);
    expect(NOT_INSTALLABLE_TEXT).toBe(`Esta versão não se atualiza sozinha. Baixe a nova em ${SITE_HOST}.`);
  });
});

describe('progress', () => {
  it.each([
    [{ stage: 'download', downloaded: 499, total: 1000 }, 0.499, 'Baixando… 50%'],
    [{ stage: 'download', downloaded: 1, total: 1000 }, 0.001, 'Baixando… 0%'],
    [{ stage: 'download', downloaded: 1500, total: 1000 }, 1, 'Baixando… 100%'],
    [{ stage: 'download', downloaded: 4096, total: null }, 0, 'Baixando…'],
    [{ stage: 'download', downloaded: 4096 }, 0, 'Baixando…'],
    [{ stage: 'download', downloaded: 4096, total: 0 }, 0, 'Baixando…'],
    [{ stage: 'download', downloaded: 'x', total: 10 }, 0, 'Baixando…'],
    [{ stage: 'verify' }, 1, 'Conferindo a assinatura…'],
    [{ stage: 'install' }, 1, 'Instalando… o NUVRA fecha e abre de novo sozinho.'],
  ])('%j is %d done and reads %j', (message, fraction, text) => {
    const step = progressStep(message);
    expect(step?.fraction).toBeCloseTo(fraction, 9);
    expect(progressText(step!.fraction, step!.stage)).toBe(text);
  });

  it('ignores messages that are no progress event', () => {
    for (const message of [null, 'download', 7, {}, { stage: 3 }, []]) {
      expect(progressStep(message)).toBeNull();
    }
  });

  it('reads "Baixando…" before the first event', () => {
    expect(progressText(0, null)).toBe('Baixando…');
    expect(progressText(0.25, null)).toBe('Baixando… 25%');
  });
});

describe('installing through the host', () => {
  it('is possible only inside the host with both an invoke function and channels', () => {
    const { scope } = fakeHost([], async () => null);
    expect(canDesktopUpdate(lookupUpdateBridge(true, scope))).toBe(true);
    expect(canDesktopUpdate(lookupUpdateBridge(false, scope))).toBe(false);
    const { invoke, Channel } = scope.__NUVRA__;
    expect(canDesktopUpdate(lookupUpdateBridge(true, { __NUVRA__: { invoke } }))).toBe(false);
    expect(canDesktopUpdate(lookupUpdateBridge(true, { __NUVRA__: { Channel } }))).toBe(false);
    const hostile = {
      get __NUVRA__(): unknown {
        throw new Error('no');
      },
    };
    expect(canDesktopUpdate(lookupUpdateBridge(true, hostile))).toBe(false);
    // This test process is no host page.
    expect(canDesktopUpdate()).toBe(false);
  });

  it('passes the channel, reports every event as a fraction and stage, then maps the answer', async () => {
    const { invoke, scope } = fakeHost(
      [
        { stage: 'download', downloaded: 250, total: 1000 },
        { stage: 'download', downloaded: 1000, total: 1000 },
        { stage: 'bogus-shape' },
        'not an event',
        { stage: 'verify' },
        { stage: 'install' },
      ],
      () => Promise.reject('instalador'),
    );
    const seen: [number, string][] = [];
    const text = await failureOf(
      runDesktopUpdate((fraction, stage) => seen.push([fraction, stage]), lookupUpdateBridge(true, scope)),
    );
    expect(text).toBe(`Não foi possível abrir o instalador. Tente de novo ou baixe a nova versão em ${SITE_HOST}.`);
    expect(seen).toEqual([
      [0.25, 'download'],
      [1, 'download'],
      [1, 'bogus-shape'],
      [1, 'verify'],
      [1, 'install'],
    ]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]?.[0]).toBe('update_install');
    expect(Object.keys(invoke.mock.calls[0]?.[1] ?? {})).toEqual(['onProgress']);
  });

  it('resolves when the host answers without exiting', async () => {
    const { scope } = fakeHost([], async () => null);
    await expect(runDesktopUpdate(() => undefined, lookupUpdateBridge(true, scope))).resolves.toBeUndefined();
  });

  it('sends the user to the site when it cannot install through the host', async () => {
    expect(await failureOf(runDesktopUpdate(() => undefined, null))).toBe(NO_SELF_UPDATE_TEXT);
    const { scope } = fakeHost([], async () => null);
    const missing = () => Promise.reject('Command update_install not found');
    const noCommand = { __NUVRA__: { ...scope.__NUVRA__, invoke: missing } };
    expect(await failureOf(runDesktopUpdate(() => undefined, lookupUpdateBridge(true, noCommand)))).toBe(
      NO_SELF_UPDATE_TEXT,
    );
  });

  it('installs only an installable update, and only where the host can', async () => {
    const { invoke, scope } = fakeHost([], () => Promise.reject('sem_atualizacao'));
    const bridge = lookupUpdateBridge(true, scope);
    expect(canAutoUpdate(INFO, bridge)).toBe(true);
    expect(canAutoUpdate(INFO, null)).toBe(false);
    expect(canAutoUpdate({ ...INFO, installable: false }, bridge)).toBe(false);

    const notInstallable = { ...INFO, installable: false };
    expect(await failureOf(runUpdate(notInstallable, () => undefined, bridge))).toBe(NOT_INSTALLABLE_TEXT);
    expect(await failureOf(runUpdate(INFO, () => undefined, null))).toBe(NOT_INSTALLABLE_TEXT);
    expect(invoke).not.toHaveBeenCalled();
    expect(await failureOf(runUpdate(INFO, () => undefined, bridge))).toBe(
      'Ainda não há uma versão mais nova para instalar. Tente de novo daqui a pouco.',
    );
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('needs a reinstall only for an available update that says so', () => {
    expect(needsReinstall({ ...INFO, requiresReinstall: true })).toBe(true);
    expect(needsReinstall({ ...INFO, requiresReinstall: true, updateAvailable: false })).toBe(false);
    expect(needsReinstall(INFO)).toBe(false);
  });
});
