import { Image, StyleSheet, Text, View } from 'react-native';

import { C, TVSAFE } from '../components/theme';
import { UpdateBanner } from '../components/UpdateBanner';

const APP_ICON = require('../assets/images/nuvra-icon.png');

export default function Home() {
  return (
    <View style={styles.screen}>
      <View style={styles.notices}>
        <UpdateBanner />
      </View>
      <Image source={APP_ICON} style={styles.icon} accessibilityIgnoresInvertColors />
      <Text accessibilityRole="header" style={styles.title}>
        NUVRA
      </Text>
    </View>
  );
}

const styles = StyleSheet.create({
  screen: {
    flex: 1,
    alignItems: 'center',
    justifyContent: 'center',
    backgroundColor: C.bg,
  },
  notices: { position: 'absolute', top: TVSAFE.y, left: TVSAFE.x, right: TVSAFE.x },
  icon: { width: 72, height: 72, marginBottom: 20 },
  title: {
    fontFamily: 'Sora_700Bold',
    fontSize: 48,
    letterSpacing: 6,
    color: C.ink,
  },
});
