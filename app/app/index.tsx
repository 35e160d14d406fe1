import { StyleSheet, Text, View } from 'react-native';

import { C } from '../components/theme';

export default function Home() {
  return (
    <View style={styles.screen}>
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
  title: {
    fontFamily: 'Sora_700Bold',
    fontSize: 48,
    letterSpacing: 6,
    color: C.ink,
  },
});
