// What the user reads about a software update: the host's update code words turned into
// Portuguese, the texts that send the user to the site for a manual download, and the
// progress line of a running install.
import { SITE_HOST } from './serviceConfig';

/** The host refused because another install is already running ("ocupado"). */
export const UPDATE_IN_PROGRESS = 'A atualização já está em andamento.';

export const UPDATE_FAILED_TEXT = 'Não foi possível atualizar agora. Tente de novo.';

/** This build cannot install through the host (outside it, or the host lacks the command). */
export const NO_SELF_UPDATE_TEXT = `Esta versão não consegue se atualizar sozinha. Baixe a nova em ${SITE_HOST}.`;

/** The offered update cannot be installed over this version. */
export const NOT_INSTALLABLE_TEXT = `Esta versão não se atualiza sozinha. Baixe a nova em ${SITE_HOST}.`;

const CODE_TEXTS: Readonly<Record<string, string>> = {
  assinatura:
    'A atualização baixada não passou na conferência de assinatura e foi descartada — nada foi instalado. Tente de novo mais tarde; se repetir, fale com o suporte.',
  origem: 'O endereço da atualização não é do NUVRA. Nada foi baixado.',
  formato: 'O arquivo baixado não é um instalador do NUVRA. Nada foi instalado.',
  sem_atualizacao: 'Ainda não há uma versão mais nova para instalar. Tente de novo daqui a pouco.',
  rede: 'Não foi possível baixar a atualização. Confira a internet e tente de novo.',
  instalador: `Não foi possível abrir o instalador. Tente de novo ou baixe a nova versão em ${SITE_HOST}.`,
  ocupado: UPDATE_IN_PROGRESS,
};

const MISSING_COMMAND = /not found|not allowed|unknown/i;

function rejectionText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return '';
}

/** The host's own failure word; its cause may say "unknown" or "not found" of anything. */
const HOST_FAILURE_CODE = 'falha';

/**
 * The user's text for a rejection of `update_install`: a code word (bare, or before a colon)
 * gives its own text, "falha" the generic failure whatever its cause says; a rejection with
 * no code word that says the host does not know the command, or does not let the page call
 * it, sends the user to the site; anything else is the generic failure.
 */
export function updateFailureText(failure: unknown): string {
  const text = rejectionText(failure);
  const code = text.split(':', 1)[0]?.trim() ?? '';
  if (Object.prototype.hasOwnProperty.call(CODE_TEXTS, code)) return CODE_TEXTS[code] as string;
  if (code !== HOST_FAILURE_CODE && MISSING_COMMAND.test(text)) return NO_SELF_UPDATE_TEXT;
  return UPDATE_FAILED_TEXT;
}

/** A stage of the host's install: "download", "verify", "install". */
export type UpdateStage = string;

export interface ProgressStep {
  fraction: number;
  stage: UpdateStage;
}

type Bag = Record<string, unknown>;

/**
 * The fraction done for one progress message of the host: the downloaded share while
 * downloading (0 while the length is unknown), 1 for any later stage; null for a message
 * that is not a progress event.
 */
export function progressStep(message: unknown): ProgressStep | null {
  if (typeof message !== 'object' || message === null) return null;
  const { stage, downloaded, total } = message as Bag;
  if (typeof stage !== 'string') return null;
  if (stage !== 'download') return { fraction: 1, stage };
  const done = typeof downloaded === 'number' && downloaded > 0 ? downloaded : 0;
  const fraction = typeof total === 'number' && total > 0 ? Math.min(1, done / total) : 0;
  return { fraction, stage };
}

/** The progress line of a running install. */
export function progressText(fraction: number, stage: UpdateStage | null): string {
  if (stage === 'verify') return 'Conferindo a assinatura…';
  if (stage === 'install') return 'Instalando… o NUVRA fecha e abre de novo sozinho.';
  if (fraction > 0) return `Baixando… ${Math.round(100 * fraction)}%`;
  return 'Baixando…';
}
