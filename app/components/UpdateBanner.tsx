// The home screen's notice of a newer version: reinstall it by hand, download it by hand, or
// install it in place with a progress line. A required update is the status screen's.
import { useState } from 'react';
import { ActivityIndicator, StyleSheet, View } from 'react-native';

import type { UpdateInfo } from '../core/versions';
import { useReleaseCheck } from '../hooks/useReleaseCheck';
import { useUpdateRun } from '../hooks/useUpdateRunner';
import { SITE_HOST } from '../services/serviceConfig';
import { useSession } from '../services/session';
import { canAutoUpdate, needsReinstall } from '../services/updater';
import { progressText } from '../services/updaterTexts';
import { Btn } from './Btn';
import { C, R } from './theme';
import { Txt } from './Txt';

export const BANNER_EMPTY_FAILURE_TEXT = 'Falha ao atualizar. Tente de novo.';
const REINSTALL_TEXT = `Esta versão precisa ser REINSTALADA: desinstale o app atual, baixe e instale a nova em ${SITE_HOST}. A versão atual segue funcionando até lá.`;
const MANUAL_TEXT = `Baixe em ${SITE_HOST} e instale quando quiser — a versão atual segue funcionando.`;
const IDLE_TEXT = 'Atualize quando quiser — a versão atual segue funcionando.';

function titled(title: string, info: UpdateInfo): string {
  return info.latestVersion ? `${title} (${info.latestVersion})` : title;
}

function Title({ children }: { children: string }) {
  return (
    <Txt size={13.5} w={700}>
      {children}
    </Txt>
  );
}

function Notes({ info }: { info: UpdateInfo }) {
  if (!info.notes) return null;
  return (
    <Txt size={11.5} color={C.ink2}>
      {info.notes}
    </Txt>
  );
}

export function UpdateBanner() {
  const { update } = useSession();
  const info = useReleaseCheck(update);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const { busy, pct, stage, failed, run } = useUpdateRun(BANNER_EMPTY_FAILURE_TEXT);

  if (!info || !info.updateAvailable || info.updateRequired) return null;
  if (info.latestVersion && info.latestVersion === dismissed) return null;
  const dismiss = () => setDismissed(info.latestVersion || null);

  if (needsReinstall(info)) {
    return (
      <View style={styles.box} testID="update-banner">
        <Title>{titled('Atualização de segurança', info)}</Title>
        <Txt size={11.5} color={C.ink2} style={styles.body}>
          {REINSTALL_TEXT}
        </Txt>
        <View style={styles.actions}>
          <Btn small kind="sec" label="Entendi" onPress={dismiss} />
        </View>
      </View>
    );
  }

  if (!canAutoUpdate(info)) {
    return (
      <View style={styles.box} testID="update-banner">
        <Title>{titled('Nova versão disponível', info)}</Title>
        <Txt size={11.5} color={C.ink3} style={styles.body} selectable>
          {MANUAL_TEXT}
        </Txt>
        {info.url ? (
          <Txt size={11.5} color={C.ink2} selectable>
            {info.url}
          </Txt>
        ) : null}
        <Notes info={info} />
        <View style={styles.actions}>
          <Btn small kind="ghost" label="Depois" onPress={dismiss} />
        </View>
      </View>
    );
  }

  const line = failed ?? (busy ? progressText(pct, stage) : IDLE_TEXT);
  return (
    <View style={[styles.box, styles.installBox]} testID="update-banner">
      <View style={styles.installRow}>
        <View style={styles.installText}>
          <Title>{titled('Nova versão disponível', info)}</Title>
          <Txt size={11.5} color={failed ? C.badInk : C.ink3} style={styles.body}>
            {line}
          </Txt>
        </View>
        {busy ? <ActivityIndicator color={C.electric} /> : null}
      </View>
      {busy ? null : <Notes info={info} />}
      {busy ? null : (
        <View style={styles.installActions}>
          <Btn
            small
            label={failed ? 'Tentar de novo' : 'Atualizar agora'}
            onPress={() => void run(info)}
          />
          <Btn small kind="ghost" label="Depois" onPress={dismiss} />
        </View>
      )}
    </View>
  );
}

const styles = StyleSheet.create({
  box: {
    borderWidth: 1,
    borderColor: C.line,
    backgroundColor: C.surf1,
    borderRadius: R.r3,
    padding: 14,
    marginBottom: 16,
    gap: 8,
  },
  installBox: { gap: 10 },
  body: { lineHeight: 17 },
  actions: { flexDirection: 'row' },
  installRow: { flexDirection: 'row', flexWrap: 'wrap', alignItems: 'center', gap: 10 },
  installText: { flex: 1, minWidth: 160 },
  installActions: { flexDirection: 'row', flexWrap: 'wrap', gap: 10 },
});
