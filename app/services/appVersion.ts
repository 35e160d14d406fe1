import manifest from '../app.json';
import { appVersionFrom } from '../core/versions';

/** The running interface's version, from the app manifest. */
export const APP_VERSION: string = appVersionFrom(manifest.expo);
