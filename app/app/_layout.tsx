// The fetch bridge must be in place before any screen can issue a request.
import '../services/installFetchBridge';

import { Sora_300Light } from '@expo-google-fonts/sora/300Light';
import { Sora_400Regular } from '@expo-google-fonts/sora/400Regular';
import { Sora_500Medium } from '@expo-google-fonts/sora/500Medium';
import { Sora_600SemiBold } from '@expo-google-fonts/sora/600SemiBold';
import { Sora_700Bold } from '@expo-google-fonts/sora/700Bold';
import { Sora_800ExtraBold } from '@expo-google-fonts/sora/800ExtraBold';
import { useFonts } from 'expo-font';
import { Stack } from 'expo-router';
import { StatusBar } from 'expo-status-bar';
import { StyleSheet, View } from 'react-native';

import { StatusBadge } from '../components/StatusBadge';
import { C } from '../components/theme';
import { Toast } from '../components/Toast';
import { VpnGate } from '../components/VpnGate';
import { useWindowKeys } from '../hooks/useWindowKeys';
import { AppStoreProvider } from '../services/appStore';
import { CatalogProvider } from '../services/catalog';
import { SessionProvider } from '../services/session';
import { VpnProvider } from '../services/vpnProvider';

export default function RootLayout() {
  useFonts({
    Sora_300Light,
    Sora_400Regular,
    Sora_500Medium,
    Sora_600SemiBold,
    Sora_700Bold,
    Sora_800ExtraBold,
  });
  useWindowKeys();

  return (
    <AppStoreProvider>
      <VpnProvider>
        <SessionProvider>
          <CatalogProvider>
            <View style={styles.root}>
              <StatusBar style="light" />
              <Stack screenOptions={{ headerShown: false, contentStyle: { backgroundColor: C.bg } }} />
              <VpnGate />
              <StatusBadge />
              <Toast />
            </View>
          </CatalogProvider>
        </SessionProvider>
      </VpnProvider>
    </AppStoreProvider>
  );
}

const styles = StyleSheet.create({
  root: { flex: 1, backgroundColor: C.bg },
});
